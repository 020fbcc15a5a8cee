/*
 * Reads files only after the open descriptor shows they are regular, and turns every refusal into
 * a status plus a readable reason. openRegular does the non-blocking open and type check for both
 * readRegularFile and regularFileProblem. reportProblem tells each path and reason once, through
 * the installed reporter or else on stderr.
 */
#include "regularfile.h"

#include "uniquefd.h"

#include <QFile>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylon::ini {
namespace {

// A plain function pointer kept atomic, so reportProblem can load it without the mutex; null
// selects stderr.
std::atomic<ProblemReporter> reporter{nullptr};

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a directory");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISLNK(mode)) {
        return QStringLiteral("a symbolic link");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    return QStringLiteral("not a regular file");
}

QString notRegular(mode_t mode) {
    return QStringLiteral("refused: this is %1, not a regular file").arg(kindOf(mode));
}

}  // namespace

namespace {

// Opens without blocking and checks the type on the descriptor itself, so
// nothing can be swapped in between. Returns the descriptor, or none with the
// status and problem set.
pylon::UniqueFd openRegular(const QString& path, bool noFollow, FileRead& out, struct stat& st) {
    const QByteArray name = QFile::encodeName(path);
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (noFollow) {
        flags |= O_NOFOLLOW;
    }
    pylon::UniqueFd fd;
    do {
        fd.reset(::open(name.constData(), flags));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) {
        const int error = errno;
        if (error == ENOENT) {
            out.status = FileRead::Missing;
        } else if (error == ELOOP && noFollow) {
            out.status = FileRead::NotRegular;
            out.problem = notRegular(S_IFLNK);
        } else {
            out.status = FileRead::Unreadable;
            out.problem = QString::fromLocal8Bit(std::strerror(error));
        }
        return {};
    }
    // Because of O_NONBLOCK, a FIFO or a device opens at once and is refused here before any read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.status = FileRead::NotRegular;
        out.problem = notRegular(st.st_mode);
        return {};
    }
    return fd;
}

}  // namespace

FileRead readRegularFile(const QString& path, bool noFollow) {
    FileRead out;
    struct stat st {};
    const pylon::UniqueFd fd = openRegular(path, noFollow, out, st);
    if (!fd.valid()) {
        return out;
    }
    QByteArray data;
    // The size is only a capacity hint: the loop reads until read returns 0, so a file that grows
    // or shrinks meanwhile is still read to its end.
    data.reserve(static_cast<qsizetype>(st.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.status = FileRead::Unreadable;
            out.problem = QString::fromLocal8Bit(std::strerror(errno));
            return out;
        }
        if (n == 0) {
            break;
        }
        data.append(chunk, n);
    }
    out.status = FileRead::Ok;
    out.data = std::move(data);
    return out;
}

QString regularFileProblem(const QString& path) {
    FileRead out;
    struct stat st {};
    // A missing file leaves problem empty, so a path with nothing there reports no problem.
    openRegular(path, false, out, st);
    return out.problem;
}

void setProblemReporter(ProblemReporter r) {
    reporter.store(r);
}

void reportProblem(const QString& path, const QString& problem) {
    // Files are read again and again; one line per file and reason is enough.
    static std::mutex mutex;
    static QSet<QString> told;
    {
        const std::lock_guard lock(mutex);
        // The NUL separator keeps pairs such as ("a", "bc") and ("ab", "c") from sharing one key.
        const QString key = path + QChar(u'\0') + problem;
        if (told.contains(key)) {
            return;
        }
        told.insert(key);
    }
    // The reporter is called after the lock is released, so a reporter that itself reports does
    // not deadlock on the mutex.
    if (const ProblemReporter r = reporter.load()) {
        r(path, problem);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", QFile::encodeName(path).constData(),
                 problem.toLocal8Bit().constData());
}

}  // namespace pylon::ini
