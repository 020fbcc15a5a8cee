#pragma once

#include <QString>

#include <optional>

namespace pylonbackend {

class ConfigAccess;

inline const QString FallbackLanguage = QStringLiteral("0409");

// Config key LanguageDir, else tokensim-lang/ beside the library: both
// backends read the same language files.
QString languageDir(const ConfigAccess& config);
// Config key Language (LngSetDefaultItem writes it), else 0409.
QString currentLanguage(const ConfigAccess& config);
// The text of section/key in the current language file, else in 0409's, with
// each "\n" escape turned into a line break; nullopt when neither holds the key.
std::optional<QString> languageText(const ConfigAccess& config, const QString& section,
                                    const QString& key);

// Directory of the binary (library or executable) this code is linked into.
QString moduleDirectory();

}  // namespace pylonbackend
