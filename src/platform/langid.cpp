/*
 * Maps between locales and Windows-style language identifiers through one table, searched from the
 * top in both directions, with en_US as the default either way.
 */
#include "langid.h"

#include <array>

namespace pylon {
namespace {

struct Entry {
    QLocale::Language language;
    QLocale::Territory territory;  // AnyTerritory: the language's primary id
    uint16_t id;
};

// Row order decides results. A language's territory rows come before its AnyTerritory row, so
// zh_TW finds 0x0404 before the catch-all. Lookup by id takes the first row holding that id, so
// 0x0804 gives China.
constexpr std::array kTable{
    Entry{QLocale::Chinese, QLocale::China, 0x0804},
    Entry{QLocale::Chinese, QLocale::Taiwan, 0x0404},
    Entry{QLocale::Chinese, QLocale::HongKong, 0x0C04},
    Entry{QLocale::Chinese, QLocale::Singapore, 0x1004},
    Entry{QLocale::Chinese, QLocale::Macao, 0x1404},
    Entry{QLocale::Chinese, QLocale::AnyTerritory, 0x0804},
    Entry{QLocale::English, QLocale::UnitedStates, 0x0409},
    Entry{QLocale::English, QLocale::UnitedKingdom, 0x0809},
    Entry{QLocale::English, QLocale::Australia, 0x0C09},
    Entry{QLocale::English, QLocale::Canada, 0x1009},
    Entry{QLocale::English, QLocale::AnyTerritory, 0x0409},
    Entry{QLocale::German, QLocale::AnyTerritory, 0x0407},
    Entry{QLocale::French, QLocale::AnyTerritory, 0x040C},
    Entry{QLocale::Spanish, QLocale::AnyTerritory, 0x0C0A},
    Entry{QLocale::Italian, QLocale::AnyTerritory, 0x0410},
    Entry{QLocale::Japanese, QLocale::AnyTerritory, 0x0411},
    Entry{QLocale::Korean, QLocale::AnyTerritory, 0x0412},
    Entry{QLocale::Dutch, QLocale::AnyTerritory, 0x0413},
    Entry{QLocale::Portuguese, QLocale::Brazil, 0x0416},
    Entry{QLocale::Portuguese, QLocale::AnyTerritory, 0x0816},
    Entry{QLocale::Russian, QLocale::AnyTerritory, 0x0419},
};

}  // namespace

uint16_t languageIdFor(const QLocale& locale) {
    for (const Entry& e : kTable) {
        // Example: pt_PT matches no Brazil row and falls to AnyTerritory, giving 0x0816. fr_CA
        // gives 0x040C.
        if (e.language == locale.language() &&
            (e.territory == QLocale::AnyTerritory || e.territory == locale.territory())) {
            return e.id;
        }
    }
    return 0x0409;
}

QLocale localeForLanguageId(uint16_t id) {
    for (const Entry& e : kTable) {
        if (e.id == id) {
            // A catch-all row yields a language-only locale: 0x0407 gives QLocale(German) with
            // Qt's default territory.
            return e.territory == QLocale::AnyTerritory ? QLocale(e.language)
                                                        : QLocale(e.language, e.territory);
        }
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString languageIdText(uint16_t id) {
    // Always four digits, zero-padded: 0x409 gives "0409".
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace pylon
