#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace pylon {

// Keeps the number of main browser processes without walking all processes
// every 10 ms: each known browser process is held by a pidfd whose exit wakes
// us at once, and a discovery pass every 800 ms finds new ones among the PIDs
// handed out since the previous pass (read from /proc/loadavg; nothing more
// while none was), each looked at at once and, while not a browser yet, once
// more a pass later, so a browser the user starts counts within two passes.
// Only the first pass, and one after the PIDs wrapped, walks /proc. Runs only
// while active; activation takes the baseline. changed() follows every change
// of the count.
class BrowserProcessWatch : public QObject {
public:
    BrowserProcessWatch(QStringList names, std::function<void()> changed,
                        QObject* parent = nullptr);
    ~BrowserProcessWatch() override;

    void setActive(bool active);
    bool isActive() const { return discovery_.isActive(); }
    uint32_t count() const { return uint32_t(known_.size()); }

    static constexpr int kDiscoveryMs = 800;
    // More new PIDs than this in one pass: a walk over /proc is cheaper.
    static constexpr pid_t kLongestRange = 2048;

private:
    struct Held;
    // True when the pass found a new browser process. The baseline pass
    // looks at every PID once.
    bool discover(bool baseline);
    void ended(pid_t pid);
    void forgetAll();

    QStringList names_;
    std::function<void()> changed_;
    QTimer discovery_;
    // New PIDs that were not a browser at the last pass's look.
    std::vector<pid_t> pending_;
    pid_t lastPid_ = -1;
    std::map<pid_t, std::unique_ptr<Held>> known_;
};

}  // namespace pylon
