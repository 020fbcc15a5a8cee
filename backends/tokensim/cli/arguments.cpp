/*
 * Splits a command's arguments into checked options and positional words, and parses integer text
 * for the option readers. The Arguments constructor makes one pass and stops at the first error,
 * leaving its message in error_, so callers must check error() before trusting positional() or the
 * values. parseInteger is a standalone helper that option readers apply to value text.
 */
#include "arguments.h"

#include <algorithm>
#include <limits>

namespace tokensim::cli {

Arguments::Arguments(const QStringList& args, const std::vector<OptionDef>& defs) {
    // The loop ends as soon as error_ is set, so only the first problem is reported and later
    // arguments stay unparsed.
    for (qsizetype i = 0; i < args.size() && error_.isEmpty(); ++i) {
        const QString& arg = args[i];
        // A bare "--" and words such as "-x" are kept as positional words; "--" does not end
        // option parsing.
        if (!arg.startsWith(QStringLiteral("--")) || arg == QStringLiteral("--")) {
            positional_ << arg;
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // The name is the text between "--" and the first '='. For "--reader=A=B" the name is
        // "reader" and the value is "A=B".
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        const auto def = std::find_if(defs.begin(), defs.end(),
                                      [&](const OptionDef& d) { return d.name == name; });
        if (def == defs.end()) {
            error_ = QStringLiteral("unknown option --%1").arg(name);
        } else if (values_.contains(name) && !def->repeatable) {
            error_ = QStringLiteral("--%1 given twice").arg(name);
        } else if (!def->takesValue) {
            if (eq >= 0) {
                error_ = QStringLiteral("--%1 takes no value").arg(name);
            }
            values_[name];
        } else if (eq >= 0) {
            values_[name] << arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed even if it starts with "--", so "--label --insert"
            // sets label to "--insert".
            values_[name] << args[++i];
        } else {
            error_ = QStringLiteral("--%1 needs a value").arg(name);
        }
    }
}

std::optional<qint64> parseInteger(const QString& text) {
    const QString t = text.trimmed();
    const bool negative = t.startsWith(QLatin1Char('-'));
    QStringView digits = QStringView(t).mid(negative ? 1 : 0);
    int base = 10;
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    // Magnitude in unsigned arithmetic with an overflow check at every digit,
    // then a range check for the sign: every int64 and nothing beyond.
    constexpr quint64 MaxMagnitude = quint64(1) << 63;  // of the most negative value
    quint64 magnitude = 0;
    for (const QChar ch : digits) {
        // Only ASCII 0-9 count as digits, plus a-f in hex mode; anything else yields -1 and
        // rejects the whole text.
        const int digit =
            ch.isDigit() && ch.unicode() < 0x80 ? ch.unicode() - '0'
            : base == 16 && ch.toLower() >= QLatin1Char('a') && ch.toLower() <= QLatin1Char('f')
                ? ch.toLower().unicode() - 'a' + 10
                : -1;
        // Checks that magnitude*base+digit stays at most 2^63 before computing it, so the value
        // never wraps. For example, magnitude 922337203685477580 with digit 9 fails, because
        // (2^63-9)/10 is 922337203685477579.
        if (digit < 0 || magnitude > (MaxMagnitude - digit) / base) {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
    }
    if (negative) {
        // 2^63 is reachable only with '-' and maps straight to INT64_MIN, because negating it as a
        // qint64 would overflow; "-0" yields 0.
        return magnitude == MaxMagnitude ? std::numeric_limits<qint64>::min()
                                         : -static_cast<qint64>(magnitude);
    }
    if (magnitude > MaxMagnitude - 1) {
        return std::nullopt;
    }
    return static_cast<qint64>(magnitude);
}

}  // namespace tokensim::cli
