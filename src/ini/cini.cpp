/*
 * Lets callers read and write one INI path without passing it each time. Most methods hand
 * straight to the pylon::ini functions, which read the file afresh on every call. Only the
 * char-buffer ReadString has logic of its own: one lookup for the whole value, then a copy cut on
 * a UTF-8 character boundary.
 */
#include "cini.h"

#include "base/utf8cut.h"
#include "privateprofile.h"

#include <algorithm>
#include <cstring>

int CIni::ReadString(const char* section, const char* key, char* buffer, int size,
                     const char* defaultValue) const {
    if (buffer && size > 0) {
        // Zeroing the whole buffer first supplies the terminator after the copied prefix, because
        // the memcpy below writes no NUL.
        std::memset(buffer, 0, static_cast<std::size_t>(size));
    }
    const QString sec = section ? QString::fromUtf8(section) : QString();
    const QString k = key ? QString::fromUtf8(key) : QString();

    // One read of the file: growing a buffer and asking again would parse
    // the file once per 512 bytes of the value.
    const auto found = pylon::ini::readProfileValue(path_, sec, k);
    const QByteArray value = found ? *found : QByteArray(defaultValue ? defaultValue : "");
    const auto length = static_cast<std::size_t>(value.size());
    if (!buffer || size <= 0) {
        return static_cast<int>(length);
    }
    const std::size_t fits =
        pylon::utf8Prefix(value.constData(), length, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, value.constData(), fits);
    // Returns the length capped at size, not the bytes copied. A 10-byte value in a 4-byte buffer
    // copies at most 3 bytes and returns 4, so a return equal to size tells the caller the value
    // did not fit.
    return static_cast<int>(std::min(length, static_cast<std::size_t>(size)));
}

QString CIni::ReadString(const QString& section, const QString& key,
                         const QString& defaultValue) const {
    return pylon::ini::readProfileString(path_, section, key, defaultValue);
}

int CIni::ReadInt(const QString& section, const QString& key, int defaultValue) const {
    return pylon::ini::readProfileInt(path_, section, key, defaultValue);
}

bool CIni::WriteString(const QString& section, const QString& key, const QString& value) const {
    return pylon::ini::writeProfileString(path_, section, key, value);
}

bool CIni::DeleteSection(const QString& section) const {
    return pylon::ini::deleteProfileSection(path_, section);
}

bool CIni::ReplaceSection(const QString& section,
                          const QList<std::pair<QString, QString>>& keys) const {
    return pylon::ini::replaceProfileSection(path_, section, keys);
}
