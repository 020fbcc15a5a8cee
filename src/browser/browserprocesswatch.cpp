#include "browserprocesswatch.h"

#include "base/uniquefd.h"
#include "browser/browserprocesses.h"

#include <QSocketNotifier>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace pylon {

// A pidfd and the notifier that fires when its process ends.
struct BrowserProcessWatch::Held {
    UniqueFd fd;
    // After the descriptor: it goes first.
    std::unique_ptr<QSocketNotifier> notifier;
};

BrowserProcessWatch::BrowserProcessWatch(QStringList names, std::function<void()> changed,
                                         QObject* parent)
    : QObject(parent), names_(std::move(names)), changed_(std::move(changed)) {
    discovery_.setInterval(kDiscoveryMs);
    connect(&discovery_, &QTimer::timeout, this, [this] {
        if (discover(false)) {
            changed_();
        }
    });
}

BrowserProcessWatch::~BrowserProcessWatch() = default;

void BrowserProcessWatch::setActive(bool active) {
    if (active == isActive()) {
        return;
    }
    forgetAll();
    if (active) {
        discover(true);
        discovery_.start();
    } else {
        discovery_.stop();
    }
}

void BrowserProcessWatch::forgetAll() {
    known_.clear();
    pending_.clear();
    lastPid_ = -1;
}

namespace {

// The last PID the kernel handed out (in our PID namespace): PIDs are handed
// out in rising order until they wrap, so the ones after the previous look
// are the only processes that can be new.
pid_t lastStartedPid() {
    const UniqueFd fd(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return -1;
    }
    char text[128];
    const ssize_t length = ::read(fd.get(), text, sizeof text - 1);
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    // "0.00 0.01 0.05 1/123 4567"
    const char* last = std::strrchr(text, ' ');
    return last ? pid_t(std::atol(last + 1)) : -1;
}

// Every PID in /proc: the first look, and after the numbers wrapped.
std::vector<pid_t> allPids() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return pids;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number > 0 && *end == '\0') {
            pids.push_back(pid_t(number));
        }
    }
    ::closedir(proc);
    return pids;
}

}  // namespace

bool BrowserProcessWatch::discover(bool baseline) {
    const pid_t lastPid = lastStartedPid();
    if (lastPid > 0 && lastPid == lastPid_ && pending_.empty()) {
        return false;
    }
    std::vector<pid_t> fresh;
    if (baseline || lastPid <= 0 || lastPid_ <= 0 || lastPid < lastPid_ ||
        lastPid - lastPid_ > kLongestRange) {
        fresh = allPids();
    } else {
        for (pid_t pid = lastPid_ + 1; pid <= lastPid; ++pid) {
            fresh.push_back(pid);
        }
    }
    lastPid_ = lastPid;
    // A new PID is looked at at once, and when it is not a browser yet, once
    // more a pass later: just after a fork it still shows its parent's
    // executable, and a launcher script has not yet become the browser.
    bool found = false;
    std::vector<pid_t> again;
    const auto look = [&](pid_t pid, bool lookAgain) {
        if (known_.count(pid)) {
            return;
        }
        // The cheapest test first: a PID that has ended, or that names a
        // thread rather than a process, gives no pidfd. Holding it from here
        // on also means the process looked at is the one watched.
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            return;
        }
        auto held = std::make_unique<Held>();
        held->fd.reset(fd);
        if (!IsMainBrowserProcess(pid, names_)) {
            if (lookAgain) {
                again.push_back(pid);
            }
            return;
        }
        held->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(held->notifier.get(), &QSocketNotifier::activated, this,
                [this, pid] { ended(pid); });
        known_[pid] = std::move(held);
        found = true;
    };
    for (const pid_t pid : pending_) {
        look(pid, false);
    }
    for (const pid_t pid : fresh) {
        look(pid, !baseline);
    }
    pending_ = std::move(again);
    return found;
}

void BrowserProcessWatch::ended(pid_t pid) {
    const auto it = known_.find(pid);
    if (it == known_.end()) {
        return;
    }
    // Not deleted inside its own notifier's signal.
    it->second->notifier->setEnabled(false);
    it->second->notifier.release()->deleteLater();
    known_.erase(it);
    changed_();
}

}  // namespace pylon
