#include "inicache.h"

#include "ini/privateprofile.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <tuple>

namespace pylonbackend {
namespace {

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

using Snapshot = std::shared_ptr<const pylon::ini::ProfileSnapshot>;

struct FileEntry {
    Stamp stamp;
    Snapshot snapshot;
};

std::mutex mutex;
QHash<QString, FileEntry> files;

// The whole file is read once per change: a language file answers a hundred
// texts at start-up, each of which would otherwise read and parse it again.
Snapshot snapshotOf(const QString& path) {
    const Stamp stamp = stampOf(path);
    {
        std::lock_guard lock(mutex);
        const auto it = files.constFind(path);
        if (it != files.constEnd() && it->stamp == stamp) {
            return it->snapshot;
        }
    }
    auto snapshot = std::make_shared<const pylon::ini::ProfileSnapshot>(
        stamp.exists ? pylon::ini::ProfileSnapshot::read(path) : pylon::ini::ProfileSnapshot());
    std::lock_guard lock(mutex);
    // Kept only when the file is still the one just read; a change in between
    // is read afresh next time.
    if (stampOf(path) == stamp) {
        files.insert(path, FileEntry{stamp, snapshot});
    }
    return snapshot;
}

}  // namespace

std::optional<QString> cachedProfileString(const QString& path, const QString& section,
                                           const QString& key) {
    const auto value = snapshotOf(path)->value(section, key);
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
}

int cachedProfileInt(const QString& path, const QString& section, const QString& key,
                     int fallback) {
    return pylon::ini::profileIntOf(snapshotOf(path)->value(section, key), fallback);
}

}  // namespace pylonbackend
