#pragma once

#include <QString>

namespace pylon::ini {

// An exclusive advisory lock (flock) on the directory that holds a file,
// held for the object's life. Every INI write takes it around its
// read-modify-write, so writers in other processes (the tool, tokensim, the
// backends) never lose each other's lines. The file itself cannot carry the
// lock: each write replaces it with a new inode.
class DirectoryLock {
public:
    explicit DirectoryLock(const QString& filePath);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace pylon::ini
