#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

// Records device callbacks (from the library's threads) for a test to check.
class CallbackRecorder {
public:
    struct Event {
        char kind;  // 'A' arrival, 'R' removal
        QByteArray reader;
        std::thread::id thread;
    };

    // The C callbacks; the context is a Context of this recorder.
    static int arrival(void* context);
    static int removal(void* context);

    struct Context {
        CallbackRecorder* recorder;
        QByteArray reader;
    };
    Context* contextFor(const QByteArray& reader);

    // Waits until count events arrived or timeoutMs passed; returns the events.
    QList<Event> waitFor(int count, int timeoutMs = 5000);
    QList<Event> events();

private:
    void record(char kind, void* context);

    std::mutex mutex_;
    std::condition_variable changed_;
    QList<Event> events_;
    std::list<Context> contexts_;
};
