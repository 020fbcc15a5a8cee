#include "dispatcher.h"

namespace tokensim {

Dispatcher::Dispatcher() : thread_([this] { run(); }) {}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void Dispatcher::setCallbacks(PFN_DevChangeCallback arrival, PFN_DevChangeCallback removal,
                              void* context) {
    std::unique_lock lock(mutex_);
    arrival_ = arrival;
    removal_ = removal;
    context_ = context;
    ++generation_;
    if (std::this_thread::get_id() != thread_.get_id()) {
        idle_.wait(lock, [this] { return !running_; });
    }
}

void Dispatcher::post(Event event) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || (!arrival_ && !removal_)) {
            return;
        }
        queue_.push_back({event, generation_});
    }
    wake_.notify_one();
}

void Dispatcher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        const Queued item = queue_.front();
        queue_.pop_front();
        if (item.generation != generation_) {
            continue;
        }
        const PFN_DevChangeCallback callback = item.event == Event::Arrival ? arrival_ : removal_;
        if (!callback) {
            continue;
        }
        void* const context = context_;
        running_ = true;
        lock.unlock();
        try {
            callback(context);
        } catch (...) {
            // A callback is C code; should one throw anyway, this thread lives on.
        }
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

}  // namespace tokensim
