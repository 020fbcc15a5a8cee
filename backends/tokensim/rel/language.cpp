/*
 * Reads localized texts from per-language ini files, trying the current language first and then
 * 0409. languageDir and currentLanguage read the configuration on every call. lookup goes through
 * cachedProfileString and turns each literal backslash-n into a line break.
 */
#include "language.h"

#include "config.h"
#include "inicache.h"
#include "statedir.h"
#include "store.h"

namespace tokensim {
namespace {

std::optional<QString> lookup(const Store& store, const QString& item, const QString& section,
                              const QString& key) {
    const QString path = languageDir(store) + '/' + item + QStringLiteral(".ini");
    auto text = cachedProfileString(path, section, key);
    if (text) {
        text->replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    return text;
}

}  // namespace

QString languageDir(const Store& store) {
    return configString(store, QStringLiteral("LanguageDir"),
                        moduleDirectory() + QStringLiteral("/tokensim-lang"));
}

QString currentLanguage(const Store& store) {
    const QString item = configString(store, QStringLiteral("Language"), FallbackLanguage);
    // An empty configured Language also falls back to 0409.
    return item.isEmpty() ? FallbackLanguage : item;
}

std::optional<QString> languageText(const Store& store, const QString& section,
                                    const QString& key) {
    const QString item = currentLanguage(store);
    if (auto text = lookup(store, item, section, key)) {
        return text;
    }
    // No second lookup when the current language already is 0409.
    return item == FallbackLanguage ? std::nullopt : lookup(store, FallbackLanguage, section, key);
}

}  // namespace tokensim
