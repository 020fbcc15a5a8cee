#include "browserprocesswatch.h"

#include "platform/browserprocesses.h"

#include <QFile>
#include <QSocketNotifier>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace pylon {

// A pidfd and the notifier that fires when its process ends.
struct BrowserProcessWatch::Held {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Held() {
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }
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
    recent_.clear();
    settled_.clear();
    lastPid_ = -1;
}

namespace {

// The last PID the kernel handed out (in our PID namespace): while it stays
// the same, no process has started and the walk can be skipped.
pid_t lastStartedPid() {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return -1;
    }
    return pid_t(loadavg.read(128).trimmed().split(' ').value(4).toInt());
}

}  // namespace

bool BrowserProcessWatch::discover(bool baseline) {
    const pid_t lastPid = lastStartedPid();
    if (lastPid > 0 && lastPid == lastPid_ && recent_.empty()) {
        return false;
    }
    lastPid_ = lastPid;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return false;
    }
    bool found = false;
    std::set<pid_t> recent;
    std::set<pid_t> settled;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number <= 0 || *end != '\0') {
            continue;
        }
        const pid_t pid = pid_t(number);
        if (settled_.count(pid) || known_.count(pid)) {
            settled.insert(pid);
            continue;
        }
        // A new PID is looked at one pass later: just after a fork it still
        // shows its parent's executable and arguments, and a launcher script
        // has not yet become the browser. The baseline pass looks at once.
        if (!baseline && !recent_.count(pid)) {
            recent.insert(pid);
            continue;
        }
        settled.insert(pid);
        if (!IsMainBrowserProcess(pid, names_)) {
            continue;
        }
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            continue;  // ended meanwhile
        }
        auto held = std::make_unique<Held>();
        held->fd = fd;
        held->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(held->notifier.get(), &QSocketNotifier::activated, this,
                [this, pid] { ended(pid); });
        known_[pid] = std::move(held);
        found = true;
    }
    ::closedir(proc);
    recent_ = std::move(recent);
    settled_ = std::move(settled);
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
    settled_.erase(pid);  // the number may come back as another process
    changed_();
}

}  // namespace pylon
