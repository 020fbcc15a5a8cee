#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace pylonnss {

// Collects "<database>: <reason>" lines; many databases skipped for one
// reason (a hundred profiles without a database) make a few lines and a
// count, in the report and in the log alike.
class SkipSummary {
public:
    void add(const QString& database, const QString& reason);
    QStringList lines() const;

    static constexpr int NamedPerReason = 3;

private:
    QList<QPair<QString, QStringList>> byReason_;  // in the order first seen
};

}  // namespace pylonnss
