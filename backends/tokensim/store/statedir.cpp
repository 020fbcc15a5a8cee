/*
 * Finds the state directory, checks that it may be used, and supplies the store's file primitives.
 * These are whole-file reads, writes through a scratch file renamed into place, removal that
 * follows no link, and the flock-based StateLock. Writers take temporary names from scratchPath
 * inside scratchDir. Taking the exclusive lock empties that directory, because anything left in it
 * then belongs to a process that died mid-change. crashPoint runs just before renames and
 * removals, so tests can end the process between any two steps.
 */
#include "statedir.h"

#include "base/fdwrite.h"
#include "base/filelock.h"
#include "base/regularfile.h"
#include "base/uniquefd.h"
#include "inicache.h"
#include "language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tokensim {
namespace {

// Keeps scratchPath names apart within one process, threads included; the process id in the name
// keeps processes apart.
std::atomic<unsigned> scratchCounter{0};

// Returns 0 even when a removal fails, so the walk goes on and removes whatever else it can.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);  // a link goes as a link
    return 0;
}

// Empties the scratch directory but keeps the directory itself, removing each entry with
// removeTree so no link is followed.
void clearScratch(const QString& stateDir) {
    // A link planted as "tmp" is removed itself; what it points to is not ours.
    if (isSymbolicLink(scratchDir(stateDir))) {
        // Removing the planted link changes the state directory, so it counts as a crash step like
        // any other removal.
        crashPoint();
        ::unlink(QFile::encodeName(scratchDir(stateDir)).constData());
        return;
    }
    QDir scratch(scratchDir(stateDir));
    if (!scratch.exists()) {
        return;
    }
    const auto entries =
        scratch.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        removeTree(entry.filePath());
    }
}

}  // namespace

QString moduleDirectory() {
    return pylonbackend::moduleDirectory();
}

QString resolveStateDir() {
    // An empty variable counts as unset and falls through to the configuration file.
    if (const char* env = std::getenv("TOKENSIM_STATE_DIR"); env && *env) {
        return QString::fromLocal8Bit(env);
    }
    const QString conf = moduleDirectory() + QStringLiteral("/tokensim.conf");
    const QString configured = pylonbackend::cachedProfileString(conf, QStringLiteral("TokenSim"),
                                                                 QStringLiteral("StateDir"))
                                   .value_or(QString());
    if (!configured.isEmpty()) {
        return configured;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/tokensim");
    }
    return QStringLiteral("/tmp/tokensim-%1").arg(getuid());
}

QString stateDirProblem(const QString& dir) {
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        return QStringLiteral("state directory %1 cannot be read").arg(dir);
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("state directory %1 is not a directory").arg(dir);
    }
    // Compared with the effective uid, the identity that will create and own the files.
    if (st.st_uid != geteuid()) {
        return QStringLiteral(
                   "state directory %1 belongs to another user (uid %2); refusing to use it")
            .arg(dir)
            .arg(st.st_uid);
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        return QStringLiteral(
                   "state directory %1 is writable by group or others (mode %2); "
                   "refusing to use it (chmod 700 it)")
            .arg(dir)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

bool ensureDirectory(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(path).absolutePath();
    // Only missing parents go through mkpath with the umask; the last component gets 0700 from
    // mkdir. EEXIST counts as success, since another process may create it between the check and
    // mkdir. The parent != path test stops the recursion at the root.
    if (parent != path && !QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        return false;
    }
    // mkdir's mode can only lose bits to the umask, never gain any.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

bool ensureInnerDirectory(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat, not stat: a link under the name is judged as a link, never as its target.
    if (::lstat(name.constData(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    return ::mkdir(name.constData(), 0700) == 0;
}

bool isSymbolicLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// nftw keeps at most 16 descriptors open; deeper trees are still walked, only with more reopening.
void removeTree(const QString& path) {
    // Depth first, physical: links are reported as links and never entered.
    ::nftw(QFile::encodeName(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::optional<QByteArray> readWholeFile(const QString& path) {
    pylon::ini::FileRead file = pylon::ini::readRegularFile(path, true);
    if (file.status != pylon::ini::FileRead::Ok) {
        return std::nullopt;
    }
    return std::move(file.data);
}

QString scratchDir(const QString& stateDir) {
    return stateDir + QStringLiteral("/tmp");
}

// Example: stateDir /s, what token.json, pid 42 and counter 7 give /s/tmp/token.json.42.7.
QString scratchPath(const QString& stateDir, const QString& what) {
    return QStringLiteral("%1/%2.%3.%4")
        .arg(scratchDir(stateDir), what)
        .arg(getpid())
        .arg(scratchCounter.fetch_add(1));
}

// The temporary file sits in the scratch directory, so a crash before the rename leaves it where
// the next exclusive lock clears it.
bool writeFileAtomic(const QString& state, const QString& path, const QByteArray& data) {
    if (!ensureInnerDirectory(scratchDir(state))) {
        return false;
    }
    const QString temp = scratchPath(state, QFileInfo(path).fileName());
    const QByteArray tempName = QFile::encodeName(temp);
    // O_EXCL refuses any existing name, a planted link included, and the file is created as 0600.
    pylon::UniqueFd fd(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return false;
    }
    const bool written = pylon::writeAll(fd.get(), data);
    // close is checked as well as the write, since a write error can first show at close; either
    // failure removes the temporary file.
    if (!fd.close() || !written) {
        ::unlink(tempName.constData());
        return false;
    }
    crashPoint();
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tempName.constData());
        return false;
    }
    return true;
}

void crashPoint() {
    // Read once per process; an unset or non-numeric value gives 0, which turns crashing off.
    static const long crashAt = [] {
        const char* env = std::getenv("TOKENSIM_CRASH_AT_WRITE");
        return env ? std::strtol(env, nullptr, 10) : 0L;
    }();
    static std::atomic<long> steps{0};
    // Example: with N = 3 the first two calls return and the third exits; every process counts its
    // own calls.
    if (crashAt > 0 && steps.fetch_add(1) + 1 == crashAt) {
        ::_exit(137);
    }
}

StateLock::StateLock(const QString& stateDir, Mode mode) {
    // Readers never create the state directory: a missing one reads as empty,
    // and a watcher must not resurrect a directory a test just removed.
    if (mode == Shared ? !QFileInfo(stateDir).isDir() : !ensureDirectory(stateDir)) {
        return;
    }
    // Checked only for an existing directory, before the lock file is created in it.
    if (const QString problem = stateDirProblem(stateDir); !problem.isEmpty()) {
        throw StoreError(problem);
    }
    const QByteArray path = QFile::encodeName(stateDir + QStringLiteral("/lock"));
    pylon::UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Waits without limit for the lock.
    if (!fd.valid() || !pylon::lockWithin(fd.get(), mode == Exclusive ? LOCK_EX : LOCK_SH,
                                          QDeadlineTimer(QDeadlineTimer::Forever))) {
        // A failure to open or lock leaves the object unlocked instead of throwing; callers see
        // this through locked().
        return;
    }
    fd_ = std::move(fd);
    if (mode == Exclusive) {
        // Cleared only once the lock is held, so no living writer can still be using the scratch
        // files.
        clearScratch(stateDir);
    }
}

}  // namespace tokensim
