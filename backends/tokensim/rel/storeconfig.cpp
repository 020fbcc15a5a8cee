// The virtual backend's side of the shared configuration and language entry
// points: the Store's configuration, the call log and injected faults.

#include "storeconfig.h"
#include "configaccess.h"

#include "config.h"
#include "entryguard.h"

namespace tokensim {

// Looks the key up in the Store's config.ini first and falls back to tokensim-rel.ini, through the
// same functions the backend uses elsewhere.
std::optional<QString> StoreConfig::value(const QString& key) const {
    return configValue(store_, key);
}

int StoreConfig::intValue(const QString& key, int fallback) const {
    return configInt(store_, key, fallback);
}

// Writes only to the Store's config.ini, under the state directory's exclusive lock; a value
// containing a line break returns false.
bool StoreConfig::setValue(const QString& key, const QString& value) {
    return setConfigValue(store_, key, value);
}

}  // namespace tokensim

namespace pylonbackend {

// Passes a null reader, so a fault injected for entry with any reader filter replaces the work. An
// exception becomes onError, and the result is logged under entry.
std::uint32_t runConfigEntry(const char* entry, std::uint32_t onError,
                             const ConfigWork& work) noexcept {
    return tokensim::guardEntry<std::uint32_t>(entry, nullptr, onError,
                                               [&](tokensim::Store& store) {
                                                   tokensim::StoreConfig config(store);
                                                   return work(config);
                                               });
}

// Unlike runConfigEntry, this consults no fault and passes no onError. The work's result is
// logged, but the caller only learns whether the Store, the work and the log ran without throwing.
bool runQuietEntry(const char* entry, const ConfigWork& work) noexcept {
    try {
        tokensim::Store store;
        tokensim::StoreConfig config(store);
        tokensim::appendCallLog(store, entry, nullptr, work(config));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace pylonbackend
