#pragma once

#include <QTranslator>

#include <cstdint>
#include <memory>

namespace pylon {

// Loads Qt's own translations (the standard buttons of every box, ...) for a
// language id and installs them in the application. Null when Qt has none
// for that language (English needs none); the translator stays installed for
// as long as the caller keeps it.
std::unique_ptr<QTranslator> installQtTranslations(uint16_t languageId);

}  // namespace pylon
