#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tokensim::cli {

struct OptionDef {
    QString name;  // without the leading "--"
    bool takesValue = true;
    bool repeatable = false;
};

// "--name value", "--name=value" and plain flags, checked against the
// options a command accepts; everything else is positional.
class Arguments {
public:
    Arguments(const QStringList& args, const std::vector<OptionDef>& defs);

    const QString& error() const { return error_; }
    const QStringList& positional() const { return positional_; }
    bool has(const QString& name) const { return values_.contains(name); }
    QString value(const QString& name) const { return values_.value(name).value(0); }
    QStringList values(const QString& name) const { return values_.value(name); }

private:
    QString error_;
    QStringList positional_;
    QMap<QString, QStringList> values_;
};

// Decimal, or hexadecimal with 0x; a leading '-' for negatives. nullopt for
// anything else, and for a value outside the 64-bit signed range.
std::optional<qint64> parseInteger(const QString& text);

}  // namespace tokensim::cli
