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

void EventWorker::stop() {
    std::thread finishing;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        finishing = std::move(thread_);
    }
    wake_.notify_all();
    if (finishing.joinable()) {
        finishing.join();
    }
}

void EventWorker::run() {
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
