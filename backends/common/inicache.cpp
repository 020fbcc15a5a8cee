#include "inicache.h"

#include "ini/privateprofile.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <mutex>
#include <tuple>

namespace pylonbackend {
namespace {

// Tells "key missing" apart from "key present but empty".
const QString Missing = QStringLiteral("\x01missing\x01");

struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const Stamp& o) const {
        return std::tie(exists, device, inode, size, modified.tv_sec, modified.tv_nsec) ==
               std::tie(o.exists, o.device, o.inode, o.size, o.modified.tv_sec, o.modified.tv_nsec);
    }
};

Stamp stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct FileEntry {
    Stamp stamp;
    QHash<QString, QString> values;  // "s|i" + section + '\x1f' + key -> value or Missing
};

std::mutex mutex;
QHash<QString, FileEntry> files;

template <class Read>
QString lookup(const QString& path, const QString& cacheKey, Read read) {
    const Stamp stamp = stampOf(path);
    {
        std::lock_guard lock(mutex);
        FileEntry& entry = files[path];
        if (!(entry.stamp == stamp)) {
            entry = FileEntry{stamp, {}};
        }
        if (const auto it = entry.values.constFind(cacheKey); it != entry.values.constEnd()) {
            return *it;
        }
        if (!stamp.exists) {
            entry.values.insert(cacheKey, Missing);
            return Missing;
        }
    }
    const QString value = read();
    std::lock_guard lock(mutex);
    FileEntry& entry = files[path];
    // Only when the file is still the one just read; a change in between is
    // read afresh next time.
    if (entry.stamp == stamp) {
        entry.values.insert(cacheKey, value);
    }
    return value;
}

}  // namespace

std::optional<QString> cachedProfileString(const QString& path, const QString& section,
                                           const QString& key) {
    const QString value = lookup(path, 's' + section.toLower() + '\x1f' + key.toLower(), [&] {
        return pylon::ini::readProfileString(path, section, key, Missing);
    });
    return value == Missing ? std::nullopt : std::optional<QString>(value);
}

int cachedProfileInt(const QString& path, const QString& section, const QString& key,
                     int fallback) {
    // The fallback is part of the key: the INI layer returns it for an empty value.
    const QString value = lookup(
        path, QStringLiteral("i%1\x1f%2\x1f%3").arg(section.toLower(), key.toLower()).arg(fallback),
        [&] { return QString::number(pylon::ini::readProfileInt(path, section, key, fallback)); });
    return value == Missing ? fallback : value.toInt();
}

}  // namespace pylonbackend
