/*
 * Runs device-change callbacks on one thread that the constructor starts: post queues an event
 * under the reader's registration and lists the reader in turns_, run takes one event per turn,
 * and setCallbacks swaps a registration and drops its queue. One mutex guards every member; wake_
 * rouses run for new turns or for stop, and idle_ tells setCallbacks that a callback has returned.
 * busy_ and running_ name the reader whose callback is executing with the lock released.
 */
#include "dispatcher.h"

namespace tokensim {

// thread_ is the last member declared, so the mutex, maps and flags are built before run() first
// touches them.
Dispatcher::Dispatcher() : thread_([this] { run(); }) {}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Dispatcher::setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                              PFN_DevChangeCallback removal, void* context) {
    std::unique_lock lock(mutex_);
    Registration& r = readers_[reader];
    r.arrival = arrival;
    r.removal = removal;
    r.context = context;
    ++r.generation;
    r.queue.clear();
    if (std::this_thread::get_id() != thread_.get_id()) {
        // A callback that re-registers runs on the dispatcher thread and would otherwise wait for
        // itself.
        idle_.wait(lock, [&] { return !busy_ || running_ != reader; });
    }
}

void Dispatcher::post(const std::string& reader, Event event) {
    {
        std::lock_guard lock(mutex_);
        const auto it = readers_.find(reader);
        if (stopping_ || it == readers_.end() || (!it->second.arrival && !it->second.removal)) {
            return;
        }
        it->second.queue.push_back(event);
        if (!it->second.scheduled) {
            it->second.scheduled = true;
            turns_.push_back(reader);
        }
    }
    wake_.notify_one();
}

void Dispatcher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
        if (stopping_) {
            return;
        }
        const std::string reader = std::move(turns_.front());
        turns_.pop_front();
        Registration& r = readers_[reader];
        r.scheduled = false;
        if (r.queue.empty()) {
            continue;  // dropped by a new registration
        }
        const Event event = r.queue.front();
        r.queue.pop_front();
        if (!r.queue.empty()) {
            r.scheduled = true;
            turns_.push_back(reader);  // back of the line: the others go first
        }
        const PFN_DevChangeCallback callback = event == Event::Arrival ? r.arrival : r.removal;
        if (!callback) {
            continue;
        }
        void* const context = r.context;
        running_ = reader;
        busy_ = true;
        // Unlocked while the callback runs so that it may post or re-register.
        lock.unlock();
        try {
            callback(context);
        } catch (...) {
            // A callback is C code; should one throw anyway, this thread lives on.
        }
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

}  // namespace tokensim
