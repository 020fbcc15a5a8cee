#include "singleinstance.h"

#include "platform/localsocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace pylon {
namespace {
constexpr char kShowRequest[] = "show\n";
constexpr int kRetryPauseMs = 50;
}  // namespace

SingleInstance::SingleInstance(const QString& key, const QString& directory, QObject* parent)
    : QObject(parent), socketPath_(QDir(directory).filePath(QStringLiteral("pylon-%1").arg(key))) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    error_.clear();
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0);  // age alone never makes a lock stale
    for (;;) {
        // Only a regular file can be a lock; reading anything else (a FIFO)
        // could block, so it goes before the lock file is even looked at.
        if (!clearNonFileLock()) {
            error_ = QStringLiteral("%1 is in the way and cannot be removed").arg(lockPath());
            lock_.reset();
            return Claim::Failed;
        }
        if (lock_->tryLock(0)) {
            return listen() ? Claim::First : Claim::Failed;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            error_ = QStringLiteral("the lock file %1 cannot be created").arg(lockPath());
            lock_.reset();
            return Claim::Failed;
        }
        // The lock file's content is not trusted: only an answer on the
        // socket shows that an instance runs.
        switch (askRunningInstance(static_cast<int>(deadline.remainingTime()))) {
            case Ask::Answered:
                lock_.reset();
                return Claim::Answered;
            case Ask::Silent:
                error_ = QStringLiteral("Pylon is already running but does not answer (lock %1)")
                             .arg(lockPath());
                lock_.reset();
                return Claim::Failed;
            case Ask::NoListener:
                break;
        }
        // A removal fails only while a live instance still holds the file,
        // between taking the lock and listening: it answers shortly.
        const bool removed = removeUnansweredLock();
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("the lock %1 is held, but its holder never answered")
                         .arg(lockPath());
            lock_.reset();
            return Claim::Failed;
        }
        if (!removed) {
            QThread::msleep(kRetryPauseMs);
        }
    }
}

SingleInstance::Ask SingleInstance::askRunningInstance(int timeoutMs) {
    // The first instance answers from its event loop, which runs only once
    // its own start-up is done.
    const LocalAnswer reply =
        askLocalSocket(socketPath_, kShowRequest, std::max(timeoutMs, kRetryPauseMs));
    switch (reply.outcome) {
        case LocalAnswer::Outcome::Answered:
            firstShowed_ = reply.line == "1\n";
            return Ask::Answered;
        case LocalAnswer::Outcome::TimedOut:
            return Ask::Silent;
        case LocalAnswer::Outcome::Closed:  // an instance on its way out
        case LocalAnswer::Outcome::NoListener:
            break;
    }
    return Ask::NoListener;
}

bool SingleInstance::clearNonFileLock() {
    const QString path = lockPath();
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || S_ISREG(st.st_mode)) {
        return true;
    }
    // A directory, link, FIFO or socket under the lock's name is nobody's
    // lock; the directory is private, so it is ours to clear.
    if (S_ISDIR(st.st_mode)) {
        return QDir(path).removeRecursively();
    }
    return ::unlink(native.constData()) == 0;
}

bool SingleInstance::removeUnansweredLock() {
    if (!QFileInfo::exists(lockPath())) {
        return true;  // gone already: try again
    }
    // Locks the file before removing it, so a live holder's lock stays.
    return lock_->removeStaleLockFile();
}

bool SingleInstance::listen() {
    // A socket left by an instance that died is ours to replace, as we hold
    // the lock. The directory is private, so the socket needs no mode.
    auto listener = std::make_unique<LocalListener>(
        [this](const QByteArray& request) { return answer(request); });
    if (!listener->listen(socketPath_)) {
        error_ = QStringLiteral("no later start could reach this one: listening on %1 failed (%2)")
                     .arg(socketPath_, listener->errorString());
        lock_.reset();
        return false;
    }
    listener_ = std::move(listener);
    return true;
}

QByteArray SingleInstance::answer(const QByteArray& request) {
    bool handled = false;
    if (request == kShowRequest) {
        Q_EMIT showRequested(&handled);
    }
    return handled ? QByteArrayLiteral("1\n") : QByteArrayLiteral("0\n");
}

}  // namespace pylon
