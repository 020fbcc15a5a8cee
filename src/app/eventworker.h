#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pylon {

// One thread that runs the token work the GUI thread must not wait for, one
// job after another in the order given. stop() drops what has not started,
// waits for the job in progress and joins; the owner makes that job end soon.
class EventWorker {
public:
    EventWorker() = default;
    ~EventWorker();
    EventWorker(const EventWorker&) = delete;
    EventWorker& operator=(const EventWorker&) = delete;

    // False once stopped: the job is dropped.
    bool post(std::function<void()> job);
    // Never from a job: it would wait for itself.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // started by the first job
};

}  // namespace pylon
