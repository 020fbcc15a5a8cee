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
#include <cstring>

namespace tokensim {
namespace {

constexpr std::uint32_t DirEvents = IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t ParentEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

ReaderWatcher::~ReaderWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
        thread_.join();
    }
    dispatcher_.reset();  // joins the dispatcher thread
}

PYRESULT ReaderWatcher::setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                                     PFN_DevChangeCallback removal, void* context) {
    Dispatcher* dispatcher = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return PY_ERR_STORAGE;
        }
        // Read the environment here, on the caller's thread: getenv on the
        // watcher's thread races with a caller that changes it.
        stateDir_ = resolveStateDir();
        const bool registering = arrival || removal;
        if (registering && !startLocked()) {
            return PY_ERR_STORAGE;
        }
        if (thread_.joinable()) {
            // Changes made before this call go to the registration they happened under.
            refreshLocked();
        }
        if (!registering && !registered_.count(reader)) {
            return PY_OK;
        }
        registered_.insert(reader);
        dispatcher = dispatcher_.get();
    }
    // Outside the lock: this may wait for a running callback, which may itself
    // register callbacks.
    dispatcher->setCallbacks(reader, arrival, removal, context);
    return PY_OK;
}

bool ReaderWatcher::startLocked() {
    if (thread_.joinable()) {
        return true;
    }
    inotifyFd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    wakeFd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotifyFd_.valid() || !wakeFd_.valid()) {
        return false;
    }
    dispatcher_ = std::make_unique<Dispatcher>();
    watchLocked(stateDir_);
    thread_ = std::thread([this] { run(); });
    return true;
}

void ReaderWatcher::watchLocked(const QString& dir) {
    if (watch_ >= 0) {
        inotify_rm_watch(inotifyFd_.get(), watch_);
    }
    // The directory is not created here: a test's removed state directory
    // must stay removed. Until it exists its nearest parent is watched.
    watch_ = inotify_add_watch(inotifyFd_.get(), QFile::encodeName(dir).constData(), DirEvents);
    watchingParent_ = watch_ < 0;
    for (QString parent = QFileInfo(dir).absolutePath(); watch_ < 0;) {
        watch_ = inotify_add_watch(inotifyFd_.get(), QFile::encodeName(parent).constData(),
                                   ParentEvents);
        const QString up = QFileInfo(parent).absolutePath();
        if (watch_ >= 0 || up == parent) {
            break;
        }
        parent = up;
    }
    watchedDir_ = dir;
    if (dir != journalDir_) {
        // A new directory is a new world: what its journal holds happened before.
        journalDir_ = dir;
        lastSeq_ = 0;
        try {
            if (const auto table = readReaderTable(Store(dir).readersPath())) {
                lastSeq_ = table->seq;
            }
        } catch (const StoreError&) {
            // Damaged: nothing to follow until it is repaired.
        }
    }
    readJournalLocked();
}

void ReaderWatcher::readJournalLocked() {
    std::optional<ReaderTable> table;
    try {
        table = readReaderTable(Store(journalDir_).readersPath());
    } catch (const StoreError&) {
        return;
    }
    if (!table) {
        return;
    }
    if (table->seq < lastSeq_) {
        lastSeq_ = 0;  // the directory was made afresh under the same name
    }
    for (const ReaderEvent& e : table->events) {
        if (e.seq <= lastSeq_) {
            continue;
        }
        const std::string reader = e.reader.toStdString();
        if (registered_.count(reader)) {
            dispatcher_->post(
                reader, e.kind == 'A' ? Dispatcher::Event::Arrival : Dispatcher::Event::Removal);
        }
    }
    lastSeq_ = table->seq;
}

void ReaderWatcher::refreshLocked() {
    bool lost = false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotifyFd_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            // Only the current watch counts: removing an old one queues an
            // IN_IGNORED of its own.
            if (ev->wd == watch_) {
                if (watchingParent_ || (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                    lost = true;
                } else if (ev->len > 0 && std::strcmp(ev->name, "readers.json") == 0) {
                    changed = true;
                }
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    if (lost || stateDir_ != watchedDir_) {
        watchLocked(stateDir_);
    } else if (changed) {
        readJournalLocked();
    }
}

void ReaderWatcher::run() {
    for (;;) {
        pollfd fds[2] = {{inotifyFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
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
