/*
 * Groups skipped databases by identical reason text, keeping reasons and names in the order first
 * added.
 */
#include "skipsummary.h"

namespace pylonnss {

void SkipSummary::add(const QString& database, const QString& reason) {
    for (auto& [why, names] : byReason_) {
        if (why == reason) {
            names.append(database);
            return;
        }
    }
    byReason_.append({reason, {database}});
}

QStringList SkipSummary::lines() const {
    QStringList out;
    for (const auto& [why, names] : byReason_) {
        // With four names all four are shown, since a count line would save nothing; with five,
        // three are named and "2 more databases" follows.
        const qsizetype shown = names.size() > NamedPerReason + 1 ? NamedPerReason : names.size();
        for (qsizetype i = 0; i < shown; ++i) {
            out << names[i] + QStringLiteral(": ") + why;
        }
        if (shown < names.size()) {
            out << QStringLiteral("%1 more databases: ").arg(names.size() - shown) + why;
        }
    }
    return out;
}

}  // namespace pylonnss
