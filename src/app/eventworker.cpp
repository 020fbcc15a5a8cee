/*
 * Runs posted jobs one at a time on a thread that starts with the first job. post() queues each
 * job under the shared mutex and wakes the thread. run() takes jobs from the front and drops the
 * lock while each one runs. stop() marks the state stopping, clears the queue and takes the thread
 * handle out. It then either joins the thread, or waits on ended up to the bound and detaches it.
 */
#include "eventworker.h"

namespace pylon {

EventWorker::~EventWorker() {
    stop();
}

bool EventWorker::post(std::function<void()> job) {
    const std::lock_guard lock(state_->mutex);
    if (state_->stopping) {
        return false;
    }
    state_->jobs.push_back(std::move(job));
    if (!thread_.joinable()) {
        // std::thread keeps its own copy of the shared_ptr argument, and that copy keeps State
        // alive for a thread that stop() later detaches.
        thread_ = std::thread(&EventWorker::run, state_);
    }
    state_->wake.notify_one();
    return true;
}

bool EventWorker::stop(std::chrono::milliseconds bound) {
    std::thread finishing;
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->jobs.clear();
        // With the handle moved out under the lock, a second stop() finds nothing joinable and
        // returns true, and a later post() sees stopping and is refused.
        finishing = std::move(thread_);
    }
    state_->wake.notify_all();
    if (!finishing.joinable()) {
        return true;
    }
    if (bound != std::chrono::milliseconds::max()) {
        std::unique_lock lock(state_->mutex);
        // The thread sets ended under this mutex before returning, so the predicate cannot miss
        // it. On timeout the handle must be detached, because destroying a joinable std::thread
        // terminates the program.
        if (!state_->endedWake.wait_for(lock, bound, [this] { return state_->ended; })) {
            finishing.detach();
            return false;
        }
    }
    finishing.join();
    return true;
}

void EventWorker::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&state] { return state->stopping || !state->jobs.empty(); });
            // Stopping is tested before the queue, so queued jobs are never run once it is set.
            if (state->stopping) {
                state->ended = true;
                state->endedWake.notify_all();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job must not end the thread; what it posted stands.
        }
    }
}

}  // namespace pylon
