#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pylon {

// One thread that runs the token work the GUI thread must not wait for, one
// job after another in the order given. stop() drops what has not started,
// waits for the job in progress and joins; the owner makes that job end soon.
// A job stuck in a library call is left after the bound: the process must
// then end without unloading what the job still runs in.
class EventWorker {
public:
    EventWorker() = default;
    ~EventWorker();
    EventWorker(const EventWorker&) = delete;
    EventWorker& operator=(const EventWorker&) = delete;

    // False once stopped: the job is dropped.
    bool post(std::function<void()> job);
    // Never from a job: it would wait for itself. False when the job in
    // progress outlived the bound: the thread is left running, detached.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds::max());

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Shared with the thread, so a thread left behind never reads a freed worker.
    struct Ended {
        std::mutex mutex;
        std::condition_variable wake;
        bool ended = false;
    };
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    std::thread thread_;  // started by the first job
};

}  // namespace pylon
