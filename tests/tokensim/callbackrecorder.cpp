/*
 * Collects arrival and removal callbacks, which may run on library threads, under one mutex and
 * wakes waiters on each record. contextFor hands out pointers into a std::list, whose elements
 * stay in place as more are added, so a context passed to the library stays valid while the
 * recorder lives.
 */
#include "callbackrecorder.h"

#include <chrono>

int CallbackRecorder::arrival(void* context) {
    static_cast<Context*>(context)->recorder->record('A', context);
    return 0;
}

int CallbackRecorder::removal(void* context) {
    static_cast<Context*>(context)->recorder->record('R', context);
    return 0;
}

CallbackRecorder::Context* CallbackRecorder::contextFor(const QByteArray& reader) {
    std::lock_guard lock(mutex_);
    contexts_.push_back({this, reader});
    return &contexts_.back();
}

void CallbackRecorder::record(char kind, void* context) {
    {
        std::lock_guard lock(mutex_);
        events_.append({kind, static_cast<Context*>(context)->reader, std::this_thread::get_id()});
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once.
    changed_.notify_all();
}

QList<CallbackRecorder::Event> CallbackRecorder::waitFor(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate handles spurious wakeups; on timeout the events so far are still returned, so
    // callers must check the size.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return events_.size() >= count; });
    return events_;
}

QList<CallbackRecorder::Event> CallbackRecorder::events() {
    std::lock_guard lock(mutex_);
    return events_;
}
