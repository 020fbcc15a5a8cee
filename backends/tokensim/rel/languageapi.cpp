// Language entry points. Texts are handed out from a per-thread buffer that
// stays valid until the same thread's next call.

#include "config.h"
#include "language.h"
#include "relcommon.h"

#include <QRegularExpression>

#include <string>

using namespace tokensim;

namespace {

thread_local std::string lastText;
thread_local std::string lastItem;

const char* keep(std::string& slot, const QString& text) {
    slot = text.toStdString();
    return slot.c_str();
}

}  // namespace

extern "C" {

PYLON_EXPORT const char* LngLoadString(const char* section, const char* key) {
    try {
        lastText.clear();
        Store store;
        std::optional<QString> text;
        if (section && key) {
            text = languageText(store, QString::fromUtf8(section), QString::fromUtf8(key));
        }
        // Logged as not found so tests can spot a key missing from the files.
        appendCallLog(store, "LngLoadString", nullptr, text ? PY_OK : PY_ERR_NOT_FOUND);
        return keep(lastText, text.value_or(QString()));
    } catch (...) {
        lastText.clear();
        return lastText.c_str();
    }
}

PYLON_EXPORT const char* LngGetDefaultItem(void) {
    try {
        Store store;
        appendCallLog(store, "LngGetDefaultItem", nullptr, PY_OK);
        return keep(lastItem, currentLanguage(store).left(PYLON_LANG_ITEM_MAX));
    } catch (...) {
        lastItem = FallbackLanguage.toStdString();
        return lastItem.c_str();
    }
}

// Any item of 1-13 letters, digits, '-' or '_' is stored; one without a file
// reads the 0409 texts.
PYLON_EXPORT PYRESULT LngSetDefaultItem(const char* item) {
    return guardCall("LngSetDefaultItem", nullptr, [&](Store& store) -> PYRESULT {
        static const QRegularExpression pattern(
            QStringLiteral("^[A-Za-z0-9_-]{1,%1}$").arg(PYLON_LANG_ITEM_MAX));
        if (!item || !pattern.match(QString::fromUtf8(item)).hasMatch()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return setConfigValue(store, QStringLiteral("Language"), QString::fromUtf8(item))
                   ? PY_OK
                   : PY_ERR_STORAGE;
    });
}

}  // extern "C"

TOKENSIM_CHECK_ABI(LngLoadString);
TOKENSIM_CHECK_ABI(LngGetDefaultItem);
TOKENSIM_CHECK_ABI(LngSetDefaultItem);
