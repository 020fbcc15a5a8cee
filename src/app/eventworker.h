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
// A job stuck in a library call is left after the bound: the thread keeps
// only state it shares, so it never reads a freed worker, but the process
// must end without unloading what the job still runs in.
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
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool ended = false;  // the thread has left its loop
        std::condition_variable endedWake;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;  // started by the first job
};

}  // namespace pylon
