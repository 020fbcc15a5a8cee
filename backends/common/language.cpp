/*
 * Locates the language files and reads localized texts from them. languageText asks
 * currentLanguage for the item, lookup reads <languageDir>/<item>.ini through the INI cache, and a
 * miss falls back once to the 0409 file.
 */
#include "language.h"

#include "configaccess.h"
#include "inicache.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace pylonbackend {
namespace {

std::optional<QString> lookup(const ConfigAccess& config, const QString& item,
                              const QString& section, const QString& key) {
    const QString path = languageDir(config) + '/' + item + QStringLiteral(".ini");
    auto text = cachedProfileString(path, section, key);
    if (text) {
        // The files store a line break as the two characters backslash and n; they become real
        // newlines here.
        text->replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    return text;
}

}  // namespace

QString moduleDirectory() {
    Dl_info info{};
    // Asking the loader which file holds this function's own address finds the library rather than
    // the host executable; when that fails, the working directory is used.
    if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 || !info.dli_fname) {
        return QDir::currentPath();
    }
    QString path = QString::fromLocal8Bit(info.dli_fname);
    if (!path.contains(QLatin1Char('/'))) {
        // The main executable may report a bare name; /proc knows its real path.
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    }
    return QFileInfo(path).absolutePath();
}

QString languageDir(const ConfigAccess& config) {
    return config.text(QStringLiteral("LanguageDir"),
                       moduleDirectory() + QStringLiteral("/tokensim-lang"));
}

QString currentLanguage(const ConfigAccess& config) {
    const QString item = config.text(QStringLiteral("Language"), FallbackLanguage);
    // A Language key set to an empty value counts as unset.
    return item.isEmpty() ? FallbackLanguage : item;
}

std::optional<QString> languageText(const ConfigAccess& config, const QString& section,
                                    const QString& key) {
    const QString item = currentLanguage(config);
    if (auto text = lookup(config, item, section, key)) {
        return text;
    }
    // When the current item already is 0409, the same file is not searched a second time.
    return item == FallbackLanguage ? std::nullopt : lookup(config, FallbackLanguage, section, key);
}

}  // namespace pylonbackend
