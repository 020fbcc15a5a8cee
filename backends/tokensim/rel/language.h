#pragma once

#include <QString>

#include <optional>

namespace tokensim {

class Store;

inline const QString FallbackLanguage = QStringLiteral("0409");

// Config key LanguageDir, else tokensim-lang/ beside the library.
QString languageDir(const Store& store);
// Config key Language (LngSetDefaultItem writes it to the state directory), else 0409.
QString currentLanguage(const Store& store);
// The text of section/key in the current language file, else in 0409's, with
// each "\n" escape turned into a line break; nullopt when neither holds the key.
std::optional<QString> languageText(const Store& store, const QString& section, const QString& key);

}  // namespace tokensim
