#pragma once

#include "app/eventworker.h"
#include "app/trayiconstate.h"
#include "support/readerlist.h"
#include "token/tokenapi.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TokenBinding;
class FrameEvent;

namespace pylon {

// The token-event work of the main frame, free of widgets: the start-up
// enumeration, the two callbacks the device library runs on its own threads,
// and the arrival and removal work. It reaches the GUI only through the sink,
// which the frame points at QCoreApplication::postEvent. Work that the GUI
// would otherwise wait for (the start-up enumeration, the refresh button's
// re-registration) runs on a worker thread of its own, under the same lock
// as the callbacks.
class DeviceEvents : public std::enable_shared_from_this<DeviceEvents> {
public:
    using Sink = std::function<void(std::unique_ptr<FrameEvent>)>;

    static constexpr int kDeviceIcon = TrayIconState::kDeviceIcon;
    static constexpr int kMaxReaderName = PYLON_READER_NAME_MAX;
    static constexpr PYRESULT kNoReaderCount = 10;

    struct Options {
        QString urlSetPath;
        // Lets the library settle before and after the work.
        std::chrono::milliseconds settle{200};
        // On the worker, before a token's certificates are registered for
        // the browsers (the driven browser's profile must exist by then).
        std::function<void()> beforeRegistration;
    };

    static std::shared_ptr<DeviceEvents> create(const TokenBinding& api, Sink sink,
                                                Options options);
    ~DeviceEvents();
    DeviceEvents(const DeviceEvents&) = delete;
    DeviceEvents& operator=(const DeviceEvents&) = delete;

    // Lists the readers, runs the arrival work for each token already present
    // (on the calling thread) and registers both callbacks per reader, with
    // the reader name as their context. A reader whose state query or
    // registration fails is logged and passed over. Returns the listing's
    // error code, or 0.
    PYRESULT enumerate();
    // enumerate() on the worker thread; returns at once.
    void startEnumeration();
    // The refresh button's work on the worker thread, under the lock:
    // withdraw every registered certificate, then the arrival work for each
    // reader in order. Returns at once.
    void refreshAll(const QList<QByteArray>& readers);

    // The callbacks' bodies; each returns 0 at once and queues the work on
    // the worker, in the order reported. A removal queued behind its
    // reader's arrival cancels what the arrival has not done yet (waits,
    // registration, notices); when the arrival had not begun, the two cancel
    // and the removal only brings the state up to date, quietly. Safe from
    // any thread.
    int OnDeviceArrival(const QByteArray& reader);
    int OnDeviceRemoval(const QByteArray& reader);
    // -1 for a name longer than 255 bytes, else 0.
    int HandleDeviceArrival(const QByteArray& reader);
    int HandleDeviceRemoval(const QByteArray& reader);

    // Exit: no more events reach the sink, late callbacks do nothing, the
    // worker ends. Waits for work in progress (cutting its waits short), at
    // most `bound`; false when that work is still inside a library call
    // then, so the libraries must stay loaded until the process ends.
    // Safe to repeat.
    bool shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds::max());

    ReaderList& readerList() { return readers_; }
    // Copy of CertRegistrationText up to its terminator.
    QByteArray certRegistrationText() const;
    bool hasCertRegistrationBuffer() const;

private:
    struct Arrival;
    DeviceEvents(const TokenBinding& api, Sink sink, Options options);
    void post(std::unique_ptr<FrameEvent> event);
    void settle(const Arrival* arrival = nullptr);
    void runArrival(const QByteArray& reader, const std::shared_ptr<Arrival>& arrival);
    void runRemoval(const QByteArray& reader, bool quiet);
    int handleArrival(const QByteArray& reader, Arrival* arrival);
    int handleRemoval(const QByteArray& reader, bool quiet);
    PYRESULT stopEnumeration(PYRESULT code);
    QByteArray loadCertificates(const QByteArray& reader);
    bool anyUsableToken() const;

    const TokenBinding& api_;
    const Options options_;

    std::mutex sinkMutex_;
    Sink sink_;

    // DeviceEventLock: arrival and removal work never overlap.
    std::mutex deviceEventLock_;
    bool exiting_ = false;  // guarded by deviceEventLock_

    // Set first at exit, so the settling waits and the enumeration end early.
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex certMutex_;
    std::vector<char> certText_;  // CertRegistrationText; empty when freed

    // Per reader, the arrival queued or running that a removal may cancel.
    std::mutex pendingMutex_;
    std::map<QByteArray, std::shared_ptr<Arrival>> pendingArrivals_;

    ReaderList readers_;
    // Last member: its thread ends before the rest goes.
    EventWorker worker_;
};

}  // namespace pylon
