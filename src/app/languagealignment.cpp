/*
 * Reads and sets the language library's default item through the token binding, comparing it as
 * text with languageIdText's form of the system id.
 */
#include "languagealignment.h"

#include "platform/langid.h"
#include "token/tokenbinding.h"

#include <cstring>

namespace pylon {

bool alignLanguage(const TokenBinding& api, uint16_t systemLanguageId) {
    const QByteArray wanted = languageIdText(systemLanguageId).toLatin1();
    char current[PYLON_LANG_ITEM_MAX + 1] = {};
    // The buffer is zeroed and one byte longer than the copy, so the comparison always has a
    // terminator.
    std::strncpy(current, api.LngGetDefaultItem(), PYLON_LANG_ITEM_MAX);
    if (wanted == current) {
        return false;
    }
    api.LngSetDefaultItem(wanted.constData());
    return true;
}

uint16_t currentLanguageId(const TokenBinding& api, uint16_t fallback) {
    const QByteArray item(api.LngGetDefaultItem());
    bool ok = false;
    const uint id = item.toUInt(&ok, 16);
    // For example, "1a2b" gives 0x1A2B, while "abc" or "12345" gives fallback.
    return ok && item.size() == 4 ? static_cast<uint16_t>(id) : fallback;
}

}  // namespace pylon
