// Language entry points of both command libraries. Texts are handed out from
// a per-thread buffer that stays valid until the same thread's next call.

#include "configaccess.h"
#include "language.h"
#include "tokenapi.h"

#include <QRegularExpression>

#include <string>

using namespace pylonbackend;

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
    lastText.clear();
    runQuietEntry("LngLoadString", [&](ConfigAccess& config) -> std::uint32_t {
        std::optional<QString> text;
        if (section && key) {
            text = languageText(config, QString::fromUtf8(section), QString::fromUtf8(key));
        }
        keep(lastText, text.value_or(QString()));
        // Logged as not found so tests can spot a key missing from the files.
        return text ? PY_OK : PY_ERR_NOT_FOUND;
    });
    return lastText.c_str();
}

PYLON_EXPORT const char* LngGetDefaultItem(void) {
    const bool ran = runQuietEntry("LngGetDefaultItem", [&](ConfigAccess& config) -> std::uint32_t {
        keep(lastItem, currentLanguage(config).left(PYLON_LANG_ITEM_MAX));
        return PY_OK;
    });
    if (!ran) {
        keep(lastItem, FallbackLanguage);
    }
    return lastItem.c_str();
}

// Any item of 1-13 letters, digits, '-' or '_' is stored; one without a file
// reads the 0409 texts.
PYLON_EXPORT PYRESULT LngSetDefaultItem(const char* item) {
    return runConfigEntry(
        "LngSetDefaultItem", PY_ERR_STORAGE, [&](ConfigAccess& config) -> std::uint32_t {
            static const QRegularExpression pattern(
                QStringLiteral("^[A-Za-z0-9_-]{1,%1}$").arg(PYLON_LANG_ITEM_MAX));
            if (!item || !pattern.match(QString::fromUtf8(item)).hasMatch()) {
                return PY_ERR_BAD_ARGUMENT;
            }
            return config.setValue(QStringLiteral("Language"), QString::fromUtf8(item))
                       ? PY_OK
                       : PY_ERR_STORAGE;
        });
}

}  // extern "C"

PYLON_CHECK_ABI(LngLoadString);
PYLON_CHECK_ABI(LngGetDefaultItem);
PYLON_CHECK_ABI(LngSetDefaultItem);
