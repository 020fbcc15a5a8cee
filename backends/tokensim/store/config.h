#pragma once

#include <QString>

#include <optional>

namespace tokensim {

class Store;

// Configuration values of the virtual backend, section [Config]: first
// <state>/config.ini (what `tokensim config` writes), then tokensim-rel.ini
// beside the binary. A file is read again only once it changed.
std::optional<QString> configValue(const Store& store, const QString& key);
QString configString(const Store& store, const QString& key, const QString& fallback);
// Integer reading as the INI layer does it ("12ab" is 12); fallback when unset.
int configInt(const Store& store, const QString& key, int fallback);

// Why value cannot be stored (a line break would start a new INI line), or empty.
QString configValueProblem(const QString& value);
// false also for a value configValueProblem() refuses.
bool setConfigValue(const Store& store, const QString& key, const QString& value);
bool unsetConfigValue(const Store& store, const QString& key);

QString moduleConfigPath();  // tokensim-rel.ini beside the binary

}  // namespace tokensim
