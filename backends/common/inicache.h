#pragma once

#include <QString>

#include <optional>

namespace pylonbackend {

// INI reads that open a file only when it changed since the last read of it
// (by inode, size and modification time): the libraries answer configuration
// and text queries many times a second, while the files rarely change.
// Thread-safe; a missing file reads as holding no keys.
std::optional<QString> cachedProfileString(const QString& path, const QString& section,
                                           const QString& key);
// As pylon::ini::readProfileInt, through the same cache.
int cachedProfileInt(const QString& path, const QString& section, const QString& key, int fallback);

}  // namespace pylonbackend
