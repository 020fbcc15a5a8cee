#include "arguments.h"

#include <algorithm>

namespace tokensim::cli {

Arguments::Arguments(const QStringList& args, const std::vector<OptionDef>& defs) {
    for (qsizetype i = 0; i < args.size() && error_.isEmpty(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QStringLiteral("--")) || arg == QStringLiteral("--")) {
            positional_ << arg;
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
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
            values_[name] << args[++i];
        } else {
            error_ = QStringLiteral("--%1 needs a value").arg(name);
        }
    }
}

std::optional<qint64> parseInteger(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const bool negative = t.startsWith(QLatin1Char('-'));
    const QString digits = negative ? t.mid(1) : t;
    qint64 value = 0;
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        value = static_cast<qint64>(digits.mid(2).toULongLong(&ok, 16));
    } else {
        value = digits.toLongLong(&ok, 10);
    }
    if (!ok || digits.isEmpty()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace tokensim::cli
