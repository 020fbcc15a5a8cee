#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

// Private-profile (INI) files with the classic Windows semantics: section and
// key names compare case-insensitively, the first match wins, lines starting
// with ';' are comments, values are trimmed and one pair of matching quotes is
// stripped. Every call reads the file afresh; a missing or unreadable file
// reads as empty, and only a regular file is read (a named pipe or a device
// under the name is refused without waiting, and told once). Writes keep the
// rest of the file, replace it atomically and hold the directory's advisory
// lock across read-modify-write, so concurrent writers keep each other's
// lines. A write to a file that exists but cannot be read fails and leaves it.
namespace pylon::ini {

// Copies the value (or the default) into buffer as UTF-8 bytes, cutting at
// capacity - 1 bytes exactly as the classic API does (a cut may split a
// character: callers that need whole values grow the buffer and ask again).
// Returns the number of bytes copied, without the terminator.
std::size_t readProfileString(const QString& path, const QString& section, const QString& key,
                              const char* defaultValue, char* buffer, std::size_t capacity);

// The value's bytes as stored, or nothing when the file, section or key is
// missing. One read of the file, whatever the value's length.
std::optional<QByteArray> readProfileValue(const QString& path, const QString& section,
                                           const QString& key);

// The whole value, or the default when the file, section or key is missing.
QString readProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& defaultValue = QString());

// Like GetPrivateProfileInt: leading blanks, an optional sign, an optional
// 0x/0o/0b prefix, then digits up to the first other character ("12ab" is 12,
// "abc" is 0). A missing key or an empty value gives the default.
int readProfileInt(const QString& path, const QString& section, const QString& key,
                   int defaultValue);

// The integer reading of readProfileInt, for a value already read.
int profileIntOf(const std::optional<QByteArray>& value, int defaultValue);

// One read of a file, indexed: what readProfileValue would give for every
// section and key, without reading the file again. For readers that ask many
// keys of a file that rarely changes.
class ProfileSnapshot {
public:
    static ProfileSnapshot read(const QString& path);
    std::optional<QByteArray> value(const QString& section, const QString& key) const;

private:
    // Case-folded, trimmed section -> key -> the first value of that name.
    QHash<QString, QHash<QString, QByteArray>> sections_;
};

// Sets key to value in section, adding the section or key when missing.
// Refuses (false, file untouched) what the file could not hold as written: a
// line break or NUL anywhere, a section name with "]", a key with "=" or one
// that would read back as a comment or a section header.
[[nodiscard]] bool writeProfileString(const QString& path, const QString& section,
                                      const QString& key, const QString& value);

// Removes one key; true also when there was nothing to remove.
[[nodiscard]] bool deleteProfileKey(const QString& path, const QString& section,
                                    const QString& key);

// Removes the first section of that name with all its keys.
[[nodiscard]] bool deleteProfileSection(const QString& path, const QString& section);

// Replaces the first section of that name (or appends one) with exactly these
// keys in this order, in one atomic replacement of the file. Any key or value
// the file could not hold refuses the whole change, file untouched.
[[nodiscard]] bool replaceProfileSection(const QString& path, const QString& section,
                                         const QList<std::pair<QString, QString>>& keys);

}  // namespace pylon::ini
