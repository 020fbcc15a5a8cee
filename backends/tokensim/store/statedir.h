#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tokensim {

// Directory of the binary (library or executable) this code is linked into.
QString moduleDirectory();

// TOKENSIM_STATE_DIR, else StateDir= in tokensim.conf beside the binary, else
// $XDG_RUNTIME_DIR/tokensim, else /tmp/tokensim-<uid>. Resolved at every call so a
// process can switch state directories (tests do, one per test).
QString resolveStateDir();

// Creates the directory (mode 0700) when missing; false when it cannot.
bool ensureDirectory(const QString& path);

// Whole-file helpers. A write goes to a temporary file that is renamed over the
// target, so readers (and the device library's watcher) never see half a file.
std::optional<QByteArray> readWholeFile(const QString& path);
bool writeFileAtomic(const QString& path, const QByteArray& data);

// flock() on <state>/lock for the lifetime of the object. Every read-modify-write
// of the store holds the exclusive lock, so the CLI and both libraries in any
// number of processes see each other's changes whole.
class StateLock {
public:
    enum Mode { Shared, Exclusive };
    StateLock(const QString& stateDir, Mode mode);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace tokensim
