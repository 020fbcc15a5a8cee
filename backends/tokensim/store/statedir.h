#pragma once

#include "base/uniquefd.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tokensim {

// A state file that exists but cannot be read as what it should hold, or a
// state directory that is not safe to use. The store never writes over such a
// file: the command fails with this message (the CLI prints it, the libraries
// return PY_ERR_STORAGE).
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message)
        : std::runtime_error(message.toLocal8Bit().toStdString()) {}
};

// Directory of the binary (library or executable) this code is linked into.
QString moduleDirectory();

// TOKENSIM_STATE_DIR, else StateDir= in tokensim.conf beside the binary, else
// $XDG_RUNTIME_DIR/tokensim, else /tmp/tokensim-<uid>. Resolved at every call so a
// process can switch state directories (tests do, one per test).
QString resolveStateDir();

// Why dir may not be used as a state directory (not a directory, owned by
// another user, or writable by group or others), or empty when it may. As ssh
// does with its keys: another user could otherwise read the PIN hashes or
// plant tokens.
QString stateDirProblem(const QString& dir);

// Creates the directory (mode 0700) when missing; false when it cannot.
bool ensureDirectory(const QString& path);
// The same for a directory inside the state directory ("tokens", "tmp", a
// token being built): a symbolic link or anything else under the name is not
// a directory of ours and gives false; it is never followed.
bool ensureInnerDirectory(const QString& path);
// True when path itself is a symbolic link.
bool isSymbolicLink(const QString& path);
// Removes a file, a link (as a link) or a directory tree, following no link
// at any depth: a planted link never leads the removal outside.
void removeTree(const QString& path);

// Whole-file helpers. A write goes to a temporary file in the scratch
// directory of stateDir (which holds path) that is renamed over the target,
// so readers (and the device library's watcher) never see half a file.
// Files are made user-only whatever the umask. A read takes only a regular
// file, never through a link and never waiting on a named pipe: anything
// else reads as nothing.
std::optional<QByteArray> readWholeFile(const QString& path);
bool writeFileAtomic(const QString& stateDir, const QString& path, const QByteArray& data);

// The scratch directory of a state directory: temporary files and token
// directories under construction. Whatever it holds while nobody holds the
// exclusive lock was left by a killed process.
QString scratchDir(const QString& stateDir);
// A fresh path inside scratchDir for a file or directory being built.
QString scratchPath(const QString& stateDir, const QString& what);

// Called before every step that changes the state directory (a rename or a
// removal). With TOKENSIM_CRASH_AT_WRITE=N the process ends abruptly before
// its N-th such step, as a kill would end it: tests use this to check that
// every command's change appears whole or not at all.
void crashPoint();

// flock() on <state>/lock for the lifetime of the object. Every read-modify-write
// of the store holds the exclusive lock, so the CLI and both libraries in any
// number of processes see each other's changes whole. Taking the exclusive
// lock also clears what a killed writer left in the scratch directory.
// Throws StoreError for a state directory stateDirProblem() refuses.
class StateLock {
public:
    enum Mode { Shared, Exclusive };
    StateLock(const QString& stateDir, Mode mode);
    bool locked() const { return fd_.valid(); }

private:
    pylon::UniqueFd fd_;  // closing it drops the lock
};

}  // namespace tokensim
