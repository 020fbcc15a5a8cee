/*
 * Loads Qt's qtbase translation for the locale of a language id from Qt's translations directory
 * and installs it; a failed load or install frees the translator and returns null.
 */
#include "qttranslations.h"

#include "langid.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace pylon {

std::unique_ptr<QTranslator> installQtTranslations(uint16_t languageId) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(localeForLanguageId(languageId), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get())) {
        return nullptr;
    }
    return translator;
}

}  // namespace pylon
