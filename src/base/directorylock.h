#pragma once

#include "uniquefd.h"

#include <QString>

namespace pylon::ini {

// An exclusive advisory lock (flock) on the directory that holds a file,
// held for the object's life. Every INI write takes it around its
// read-modify-write, so writers in other processes (the tool, tokensim, the
// backends) never lose each other's lines. The file itself cannot carry the
// lock: each write replaces it with a new inode.
//
// A lock held elsewhere is waited for a short time only: a writer that hangs
// on to it must not freeze the tool, so the write fails instead, as it does
// for a file that cannot be written. Pass the path that is written (links
// resolved, see writtenPath()), or writers using the real path are not kept out.
class DirectoryLock {
public:
    static constexpr int kWaitMs = 2000;

    explicit DirectoryLock(const QString& filePath, int waitMs = kWaitMs);

    bool locked() const { return fd_.valid(); }
    // Not locked because another holder kept the lock past the wait.
    bool busy() const { return busy_; }

private:
    UniqueFd fd_;  // closing it releases the lock
    bool busy_ = false;
};

// The file a write to path replaces: path with its chain of symbolic links
// followed (the last target need not exist), as an atomic save does.
QString writtenPath(const QString& path);

}  // namespace pylon::ini
