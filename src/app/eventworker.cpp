#include "eventworker.h"

namespace pylon {

EventWorker::~EventWorker() {
    stop();
}

bool EventWorker::post(std::function<void()> job) {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
        thread_ = std::thread(&EventWorker::run, this);
    }
    wake_.notify_one();
    return true;
}

bool EventWorker::stop(std::chrono::milliseconds bound) {
    std::thread finishing;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        finishing = std::move(thread_);
    }
    wake_.notify_all();
    if (!finishing.joinable()) {
        return true;
    }
    if (bound != std::chrono::milliseconds::max()) {
        std::unique_lock lock(ended_->mutex);
        if (!ended_->wake.wait_for(lock, bound, [this] { return ended_->ended; })) {
            finishing.detach();
            return false;
        }
    }
    finishing.join();
    return true;
}

void EventWorker::run() {
    const std::shared_ptr<Ended> ended = ended_;
    struct MarkEnded {
        Ended& state;
        ~MarkEnded() {
            const std::lock_guard lock(state.mutex);
            state.ended = true;
            state.wake.notify_all();
        }
    } mark{*ended};
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job must not end the thread; what it posted stands.
        }
    }
}

}  // namespace pylon
