/*
 * Reads and writes the [Config] section across two INI files: the Store's config.ini first, then
 * tokensim-rel.ini in the module directory. Reads go through a cached profile reader. Writes and
 * deletes take the state directory's exclusive lock and touch only the Store's file. After a
 * successful write or delete that file is restricted to its owner.
 */
#include "config.h"

#include "base/ownermode.h"
#include "ini/privateprofile.h"
#include "inicache.h"
#include "statedir.h"

#include "store.h"

namespace tokensim {
namespace {

const QString Section = QStringLiteral("Config");
std::optional<QString> fromFile(const QString& path, const QString& key) {
    return pylonbackend::cachedProfileString(path, Section, key);
}

// The INI writer keeps the mode of the file it replaces only by chance.
bool keepPrivate(const Store& store, bool written) {
    if (written) {
        pylon::restrictToOwner(store.configPath());
    }
    return written;
}

std::optional<QString> pathHolding(const Store& store, const QString& key) {
    // configInt needs the file that holds the key, not just its text, so that file's INI integer
    // parsing applies. A key found in neither file gives the fallback.
    for (const QString& path : {store.configPath(), moduleConfigPath()}) {
        if (fromFile(path, key)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

QString configValueProblem(const QString& value) {
    for (const QChar ch : value) {
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            return QStringLiteral("a configuration value must be one line");
        }
    }
    return {};
}

QString moduleConfigPath() {
    return moduleDirectory() + QStringLiteral("/tokensim-rel.ini");
}

std::optional<QString> configValue(const Store& store, const QString& key) {
    if (auto value = fromFile(store.configPath(), key)) {
        return value;
    }
    return fromFile(moduleConfigPath(), key);
}

QString configString(const Store& store, const QString& key, const QString& fallback) {
    return configValue(store, key).value_or(fallback);
}

int configInt(const Store& store, const QString& key, int fallback) {
    const auto path = pathHolding(store, key);
    return path ? pylonbackend::cachedProfileInt(*path, Section, key, fallback) : fallback;
}

bool setConfigValue(const Store& store, const QString& key, const QString& value) {
    // A value containing CR or LF is refused before the lock is taken, and the file is left
    // unchanged.
    if (!configValueProblem(value).isEmpty()) {
        return false;
    }
    StateLock lock(store.dir(), StateLock::Exclusive);
    return keepPrivate(store,
                       pylon::ini::writeProfileString(store.configPath(), Section, key, value));
}

bool unsetConfigValue(const Store& store, const QString& key) {
    StateLock lock(store.dir(), StateLock::Exclusive);
    return keepPrivate(store, pylon::ini::deleteProfileKey(store.configPath(), Section, key));
}

}  // namespace tokensim
