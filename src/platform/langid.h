#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace pylon {

// The Windows-style language identifier of a locale (zh_CN 0x0804, en_US
// 0x0409, zh_TW 0x0404, ...); locales outside the table give 0x0409.
uint16_t languageIdFor(const QLocale& locale);

// The locale an identifier stands for (0x0804 zh_CN, 0x0404 zh_TW, 0x0409
// en_US); identifiers outside the table give en_US.
QLocale localeForLanguageId(uint16_t id);

// The identifier as exactly four upper-case hex digits, e.g. "0804".
QString languageIdText(uint16_t id);

}  // namespace pylon
