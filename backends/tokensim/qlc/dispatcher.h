#pragma once

#include "tokenapi.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tokensim {

// Delivers the arrival and removal callbacks of every reader on one thread.
// Events of one reader stay in order; readers with events waiting take turns,
// one callback each, so a reader with a burst of events holds up the others
// by no more than the callback running when theirs arrive. The thread starts
// with the object and is joined by its destructor.
class Dispatcher {
public:
    enum class Event { Arrival, Removal };

    Dispatcher();
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Replaces reader's registration (null callbacks unregister). Events queued
    // for an earlier registration are dropped. Unless called from a callback,
    // returns only once no callback of the old registration runs, so the
    // caller may free the old context.
    void setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                      PFN_DevChangeCallback removal, void* context);
    // Queues an event for reader's current registration (dropped when there is none).
    void post(const std::string& reader, Event event);

private:
    struct Registration {
        PFN_DevChangeCallback arrival = nullptr;
        PFN_DevChangeCallback removal = nullptr;
        void* context = nullptr;
        std::uint64_t generation = 0;
        std::deque<Event> queue;
        bool scheduled = false;  // named in turns_
    };

    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, Registration> readers_;
    std::deque<std::string> turns_;  // readers with events waiting, in turn order
    std::string running_;            // reader whose callback executes
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tokensim
