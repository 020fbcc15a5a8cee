// Language entry points of both command libraries. Texts are handed out from
// a per-thread buffer that stays valid until the same thread's next call.

#include "configaccess.h"
#include "language.h"
#include "tokenapi.h"

#include <QRegularExpression>

#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

using namespace pylonbackend;

namespace {

// Per-thread texts kept in a table the library owns: a thread_local with a
// destructor would pin the library in memory until the thread ends (the GUI
// thread never does), so it could never be unloaded or loaded afresh.
class PerThreadText {
public:
    const char* keep(const QString& text) noexcept {
        try {
            std::lock_guard lock(mutex_);
            std::string& slot = texts_[std::this_thread::get_id()];
            slot = text.toStdString();
            return slot.c_str();
        } catch (...) {
            return "";
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::thread::id, std::string> texts_;
};

PerThreadText lastText;
PerThreadText lastItem;

}  // namespace

extern "C" {

PYLON_EXPORT const char* LngLoadString(const char* section, const char* key) {
    const char* result = lastText.keep({});
    runQuietEntry("LngLoadString", [&](ConfigAccess& config) -> std::uint32_t {
        std::optional<QString> text;
        if (section && key) {
            text = languageText(config, QString::fromUtf8(section), QString::fromUtf8(key));
        }
        result = lastText.keep(text.value_or(QString()));
        // Logged as not found so tests can spot a key missing from the files.
        return text ? PY_OK : PY_ERR_NOT_FOUND;
    });
    return result;
}

PYLON_EXPORT const char* LngGetDefaultItem(void) {
    const char* result = nullptr;
    const bool ran = runQuietEntry("LngGetDefaultItem", [&](ConfigAccess& config) -> std::uint32_t {
        result = lastItem.keep(currentLanguage(config).left(PYLON_LANG_ITEM_MAX));
        return PY_OK;
    });
    if (!ran || !result) {
        result = lastItem.keep(FallbackLanguage);
    }
    return result;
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
