#pragma once

#include <QList>
#include <QString>

#include <utility>

// One INI file, opened for a single use. ReadString reads the value whole,
// whatever its length, in one pass over the file.
class CIni {
public:
    CIni() = default;
    explicit CIni(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // Copies the value (or the default) into buffer when one is given, cut to
    // fit size bytes on a UTF-8 character boundary. Returns the value's length
    // in bytes, capped at size when a buffer is given. Without section or key
    // the value is the default.
    int ReadString(const char* section, const char* key, char* buffer, int size,
                   const char* defaultValue) const;

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    int ReadInt(const QString& section, const QString& key, int defaultValue) const;
    // False when the file could not be written or the text cannot be stored
    // as given (see pylon::ini::writeProfileString); the file is then as before.
    [[nodiscard]] bool WriteString(const QString& section, const QString& key,
                                   const QString& value) const;
    [[nodiscard]] bool DeleteSection(const QString& section) const;
    // The whole section in one atomic replacement (pylon::ini::replaceProfileSection).
    [[nodiscard]] bool ReplaceSection(const QString& section,
                                      const QList<std::pair<QString, QString>>& keys) const;

private:
    QString path_;
};
