#include "config.h"

#include "ini/privateprofile.h"
#include "statedir.h"
#include "store.h"

namespace tokensim {
namespace {

const QString Section = QStringLiteral("Config");
// Tells "key missing" apart from "key present but empty".
const QString Missing = QStringLiteral("\x01missing\x01");

std::optional<QString> fromFile(const QString& path, const QString& key) {
    QString value = pylon::ini::readProfileString(path, Section, key, Missing);
    if (value == Missing) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> pathHolding(const Store& store, const QString& key) {
    for (const QString& path : {store.configPath(), moduleConfigPath()}) {
        if (fromFile(path, key)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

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
    return path ? pylon::ini::readProfileInt(*path, Section, key, fallback) : fallback;
}

bool setConfigValue(const Store& store, const QString& key, const QString& value) {
    StateLock lock(store.dir(), StateLock::Exclusive);
    return pylon::ini::writeProfileString(store.configPath(), Section, key, value);
}

bool unsetConfigValue(const Store& store, const QString& key) {
    StateLock lock(store.dir(), StateLock::Exclusive);
    return pylon::ini::deleteProfileKey(store.configPath(), Section, key);
}

}  // namespace tokensim
