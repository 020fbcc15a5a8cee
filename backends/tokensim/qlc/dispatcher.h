#pragma once

#include "tokenapi.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tokensim {

// Delivers the arrival and removal callbacks of one reader on a thread of its
// own: events of one reader stay in order, events of different readers may
// overlap. The thread starts with the object and is joined by its destructor.
class Dispatcher {
public:
    enum class Event { Arrival, Removal };

    Dispatcher();
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Replaces the registration (null callbacks unregister). Events queued for
    // an earlier registration are dropped. Unless called from a callback of
    // this reader, returns only once no callback of the old registration runs,
    // so the caller may free the old context.
    void setCallbacks(PFN_DevChangeCallback arrival, PFN_DevChangeCallback removal, void* context);
    // Queues an event for the current registration (dropped when there is none).
    void post(Event event);

private:
    struct Queued {
        Event event;
        std::uint64_t generation;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Queued> queue_;
    PFN_DevChangeCallback arrival_ = nullptr;
    PFN_DevChangeCallback removal_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t generation_ = 0;
    bool running_ = false;  // a callback is executing
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tokensim
