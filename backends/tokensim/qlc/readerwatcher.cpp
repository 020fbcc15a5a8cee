#include "readerwatcher.h"

#include "statedir.h"
#include "store.h"

#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace tokensim {
namespace {

// Also the longest delay before a new state directory (TOKENSIM_STATE_DIR
// changed, or the directory made after the first registration) is watched.
constexpr int PollMs = 250;

}  // namespace

ReaderWatcher::~ReaderWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    dispatchers_.clear();  // joins every dispatcher thread
    for (int fd : {inotifyFd_, wakeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

PYRESULT ReaderWatcher::setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                                     PFN_DevChangeCallback removal, void* context) {
    Dispatcher* dispatcher = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return PY_ERR_STORAGE;
        }
        const bool registering = arrival || removal;
        if (registering && !startLocked()) {
            return PY_ERR_STORAGE;
        }
        if (thread_.joinable()) {
            // Changes made before this call go to the registration they happened under.
            refreshLocked();
        }
        auto it = dispatchers_.find(reader);
        if (it == dispatchers_.end()) {
            if (!registering) {
                return PY_OK;
            }
            it = dispatchers_.emplace(reader, std::make_unique<Dispatcher>()).first;
        }
        dispatcher = it->second.get();
    }
    // Outside the lock: this may wait for a running callback, which may itself
    // register callbacks.
    dispatcher->setCallbacks(arrival, removal, context);
    return PY_OK;
}

bool ReaderWatcher::startLocked() {
    if (thread_.joinable()) {
        return true;
    }
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd_ < 0 || wakeFd_ < 0) {
        return false;
    }
    watchLocked(resolveStateDir());
    thread_ = std::thread([this] { run(); });
    return true;
}

void ReaderWatcher::watchLocked(const QString& dir) {
    if (watch_ >= 0) {
        inotify_rm_watch(inotifyFd_, watch_);
    }
    // The directory is not created here: a test's removed state directory
    // must stay removed. A missing one is retried at every poll.
    watch_ =
        inotify_add_watch(inotifyFd_, QFile::encodeName(dir).constData(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (dir != journalDir_) {
        // A new directory is a new world: what its journal holds happened before.
        journalDir_ = dir;
        journalOffset_ = QFileInfo(Store(dir).journalPath()).size();
    }
    watchedDir_ = watch_ >= 0 ? dir : QString();
    readJournalLocked();
}

void ReaderWatcher::readJournalLocked() {
    QFile journal(Store(journalDir_).journalPath());
    if (journal.size() < journalOffset_) {
        journalOffset_ = 0;  // the directory was made afresh under the same name
    }
    if (!journal.open(QIODevice::ReadOnly) || journal.size() == journalOffset_) {
        return;
    }
    journal.seek(journalOffset_);
    const QByteArray fresh = journal.readAll();
    const qsizetype end = fresh.lastIndexOf('\n') + 1;  // whole lines only
    journalOffset_ += end;
    for (const QByteArray& line : fresh.left(end).split('\n')) {
        if (line.size() < 3 || line[1] != '\t') {
            continue;
        }
        const auto it = dispatchers_.find(line.mid(2).toStdString());
        if (it != dispatchers_.end()) {
            it->second->post(line[0] == 'A' ? Dispatcher::Event::Arrival
                                            : Dispatcher::Event::Removal);
        }
    }
}

void ReaderWatcher::refreshLocked() {
    bool lost = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            // Only the current watch counts: removing an old one queues an
            // IN_IGNORED of its own.
            if (ev->wd == watch_ && (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                lost = true;
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    const QString dir = resolveStateDir();
    if (!lost && dir == watchedDir_) {
        readJournalLocked();  // cheap when nothing was appended
    } else {
        watchLocked(dir);
    }
}

void ReaderWatcher::run() {
    for (;;) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int rc = ::poll(fds, 2, PollMs);
        if (rc < 0 && errno != EINTR) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        refreshLocked();
    }
}

}  // namespace tokensim
