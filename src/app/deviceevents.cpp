#include "deviceevents.h"

#include "app/frameevents.h"
#include "browser/browserlink.h"
#include "support/logging.h"
#include "token/tokenbinding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace pylon {

namespace {

// The device library gets the reader name as a callback's context. Each
// name is kept once, for the life of the process, so the text stays valid
// for a call the library has already picked up however late it comes; the
// callback finds the events object through the name, and finds none once
// that object has shut down.
struct CallbackTargets {
    std::mutex mutex;
    std::set<std::string> names;
    std::map<std::string, std::weak_ptr<DeviceEvents>, std::less<>> owners;
};

CallbackTargets& callbackTargets() {
    static CallbackTargets* targets = new CallbackTargets;  // outlives every library call
    return *targets;
}

const char* registerTarget(const std::weak_ptr<DeviceEvents>& owner, const QByteArray& reader) {
    CallbackTargets& targets = callbackTargets();
    const std::lock_guard lock(targets.mutex);
    const std::string name = reader.toStdString();
    targets.owners[name] = owner;
    return targets.names.insert(name).first->c_str();
}

void dropTargets(const DeviceEvents* owner) {
    CallbackTargets& targets = callbackTargets();
    const std::lock_guard lock(targets.mutex);
    std::erase_if(targets.owners, [owner](const auto& entry) {
        const auto events = entry.second.lock();
        return !events || events.get() == owner;
    });
}

std::shared_ptr<DeviceEvents> targetOf(const char* reader) {
    CallbackTargets& targets = callbackTargets();
    const std::lock_guard lock(targets.mutex);
    const auto it = targets.owners.find(std::string_view(reader));
    return it == targets.owners.end() ? nullptr : it->second.lock();
}

// The library calls back on its own threads; nothing may escape into it.
template <int (DeviceEvents::*Handler)(const QByteArray&)>
int deviceCallback(void* context) {
    try {
        const auto* reader = static_cast<const char*>(context);
        if (const auto events = reader ? targetOf(reader) : nullptr) {
            return ((*events).*Handler)(QByteArray(reader));
        }
    } catch (...) {
    }
    return 0;
}

std::unique_ptr<FrameEvent> makeEvent(QEvent::Type type, int param, QByteArray reader = {},
                                      QByteArray text = {}, bool add = false) {
    return std::make_unique<FrameEvent>(type, param, std::move(reader), std::move(text), add);
}

}  // namespace

using namespace frame_events;

// One arrival's fate: told once it has shown or opened anything (a notice,
// the URL list), cancelled by a removal of its reader reported before it
// finished. A removal of an arrival that told nothing passes quietly: to the
// user the two never happened. Any other removal undoes what was opened.
struct DeviceEvents::Arrival {
    bool told = false;  // guarded by pendingMutex_
    std::atomic<bool> cancelled{false};
};

std::shared_ptr<DeviceEvents> DeviceEvents::create(const TokenBinding& api, Sink sink,
                                                   Options options) {
    return std::shared_ptr<DeviceEvents>(
        new DeviceEvents(api, std::move(sink), std::move(options)));
}

DeviceEvents::DeviceEvents(const TokenBinding& api, Sink sink, Options options)
    : api_(api), options_(std::move(options)), sink_(std::move(sink)) {}

DeviceEvents::~DeviceEvents() {
    shutdown();
}

void DeviceEvents::post(std::unique_ptr<FrameEvent> event) {
    const std::lock_guard lock(sinkMutex_);
    if (sink_) {
        sink_(std::move(event));
    }
}

void DeviceEvents::settle(const Arrival* arrival) {
    if (options_.settle.count() > 0) {
        std::unique_lock lock(stopMutex_);
        stopWake_.wait_for(lock, options_.settle, [this, arrival] {
            return stopping_.load() || (arrival && arrival->cancelled.load());
        });
    }
}

PYRESULT DeviceEvents::stopEnumeration(PYRESULT code) {
    const std::lock_guard lock(certMutex_);
    certText_.clear();
    certText_.shrink_to_fit();
    return code;
}

PYRESULT DeviceEvents::enumerate() {
    uint32_t length = 0;
    api_.QRGetRegCertInfoLen(&length);
    {
        const std::lock_guard lock(certMutex_);
        certText_.assign(length, '\0');
    }
    api_.CSPUnAllIECert();

    uint32_t count = 0;
    const PYRESULT listed = readers_.refill(api_, &count);
    if (listed != PY_OK) {
        return stopEnumeration(listed);
    }
    for (const QByteArray& reader : readers_.names()) {
        if (stopping_) {
            return PY_OK;  // exit has begun: register nothing more
        }
        if (count == 0) {
            return stopEnumeration(kNoReaderCount);
        }
        // One reader that fails (a slot gone since the listing) must not
        // cost the others their callbacks, nor the run its certificate
        // report. Its registration is still tried: a later insertion is told.
        uint32_t state = 0;
        const PYRESULT stateResult = api_.QLGetDevState(reader.constData(), &state);
        if (stateResult != PY_OK) {
            qCWarning(lcToken, "reader \"%s\": state query failed (0x%08x)", reader.constData(),
                      unsigned(stateResult));
        }
        if (stateResult == PY_OK && state == PY_DEVSTATE_PRESENT) {
            // Here, before its reader is registered: nothing can cancel it.
            // The reader is not made the chosen one: at start the view
            // chooses the first listed token.
            post(makeEvent(WM_TRAY_ICON_CHANGE, kDeviceIcon, {}, {}, true));
            runArrival(reader, std::make_shared<Arrival>());
        }
        const char* name = registerTarget(weak_from_this(), reader);
        const PYRESULT registered = api_.QLSetDevChgFunc(
            name, deviceCallback<&DeviceEvents::OnDeviceArrival>,
            deviceCallback<&DeviceEvents::OnDeviceRemoval>, const_cast<char*>(name), 0);
        if (registered != PY_OK) {
            qCWarning(lcToken, "reader \"%s\": callbacks not registered (0x%08x)",
                      reader.constData(), unsigned(registered));
        }
    }
    return PY_OK;
}

void DeviceEvents::startEnumeration() {
    worker_.post([this] { enumerate(); });
}

void DeviceEvents::refreshAll(const QList<QByteArray>& readers) {
    worker_.post([this, readers] {
        const std::lock_guard lock(deviceEventLock_);
        if (exiting_) {
            return;
        }
        api_.CSPUnAllIECert();
        for (const QByteArray& reader : readers) {
            if (stopping_) {
                return;
            }
            HandleDeviceArrival(reader);
        }
    });
}

int DeviceEvents::OnDeviceArrival(const QByteArray& reader) {
    try {
        if (stopping_) {
            return 0;
        }
        post(makeEvent(WM_TRAY_ICON_CHANGE, kDeviceIcon, {}, {}, true));
        post(makeEvent(WM_SET_READER, 0, reader));
        auto arrival = std::make_shared<Arrival>();
        {
            const std::lock_guard lock(pendingMutex_);
            pendingArrivals_[reader] = arrival;
        }
        worker_.post([this, reader, arrival] { runArrival(reader, arrival); });
    } catch (...) {
        // A callback must never let anything escape into the library.
    }
    return 0;
}

int DeviceEvents::OnDeviceRemoval(const QByteArray& reader) {
    try {
        if (stopping_) {
            return 0;
        }
        bool quiet = false;
        {
            const std::lock_guard lock(pendingMutex_);
            if (const auto it = pendingArrivals_.find(reader); it != pendingArrivals_.end()) {
                {
                    const std::lock_guard stop(stopMutex_);
                    it->second->cancelled = true;
                }
                quiet = !it->second->told;
                pendingArrivals_.erase(it);
            }
        }
        stopWake_.notify_all();  // ends the arrival's settling wait
        worker_.post([this, reader, quiet] { runRemoval(reader, quiet); });
    } catch (...) {
    }
    return 0;
}

void DeviceEvents::runArrival(const QByteArray& reader, const std::shared_ptr<Arrival>& arrival) {
    const std::lock_guard lock(deviceEventLock_);
    if (exiting_) {
        return;
    }
    if (arrival->cancelled) {
        return;  // its removal came first: the two cancel
    }
    settle(arrival.get());
    if (!stopping_ && !arrival->cancelled) {
        handleArrival(reader, arrival.get());
        settle(arrival.get());
    }
    {
        const std::lock_guard pending(pendingMutex_);
        if (const auto it = pendingArrivals_.find(reader);
            it != pendingArrivals_.end() && it->second == arrival) {
            pendingArrivals_.erase(it);
        }
    }
    if (stopping_ || arrival->cancelled) {
        return;  // exit began, or the removal queued behind will tell
    }
    // Again under the lock: a removal that ran meanwhile may have taken the
    // icon away before this token counted as usable. Never after a removal of
    // this reader: that one cancelled us and runs next.
    post(makeEvent(WM_TRAY_ICON_CHANGE, kDeviceIcon, {}, {}, true));
    post(makeEvent(WM_DEVICE_CHANGED, 0));
}

void DeviceEvents::runRemoval(const QByteArray& reader, bool quiet) {
    const std::lock_guard lock(deviceEventLock_);
    if (exiting_) {
        return;
    }
    if (quiet) {
        // The arrival it cancelled showed nothing: no waits, no notice.
        post(makeEvent(WM_DEVICE_CHANGED, 0));
        handleRemoval(reader, true);
        return;
    }
    settle();
    post(makeEvent(WM_DEVICE_CHANGED, 0));
    settle();
    handleRemoval(reader, false);
}

QByteArray DeviceEvents::loadCertificates(const QByteArray& reader) {
    int32_t unused1 = 0;
    int32_t unused2 = 0;
    int32_t unused3 = 0;
    uint32_t length = 0;
    api_.QRGetRegCertInfoLen(&length);

    if (options_.beforeRegistration) {
        options_.beforeRegistration();
    }
    const std::lock_guard lock(certMutex_);
    if (certText_.empty()) {
        // The start-up enumeration failed and freed the report; the
        // certificates are registered all the same, with nothing to tell.
        std::vector<char> scratch(length, '\0');
        api_.CSPLoadCertToIE(reader.constData(), &unused1, &unused2, &unused3, scratch.data(),
                             &length);
        return {};
    }
    if (certText_.size() < length) {
        certText_.resize(length, '\0');
    }
    // Emptied every time: a call that writes nothing must not pass off the
    // previous token's report as this one's.
    std::fill(certText_.begin(), certText_.end(), '\0');
    length = uint32_t(certText_.size());
    if (api_.CSPLoadCertToIE(reader.constData(), &unused1, &unused2, &unused3, certText_.data(),
                             &length) != PY_OK) {
        return {};
    }
    return QByteArray(certText_.data(), qsizetype(strnlen(certText_.data(), certText_.size())));
}

int DeviceEvents::HandleDeviceArrival(const QByteArray& reader) {
    return handleArrival(reader, nullptr);
}

int DeviceEvents::handleArrival(const QByteArray& reader, Arrival* arrival) {
    if (reader.size() > kMaxReaderName) {
        return -1;
    }
    const auto cancelled = [arrival] { return arrival && arrival->cancelled.load(); };
    // Whether a notice or page may still go out; once one has, the removal
    // is told too and closes what was opened.
    const auto tell = [this, arrival] {
        if (!arrival) {
            return true;
        }
        const std::lock_guard lock(pendingMutex_);
        if (arrival->cancelled) {
            return false;
        }
        arrival->told = true;
        return true;
    };
    int32_t mode = 0;
    api_.QRGetMsnType(&mode);
    if (mode == 1) {
        if (!tell()) {
            return 0;
        }
        post(makeEvent(WM_SHOW_NOTICE, kNoticeInserted, reader));
    }
    if (cancelled()) {
        return 0;
    }
    const QByteArray report = loadCertificates(reader);
    // The removal behind us withdraws what was just registered.
    if (cancelled()) {
        return 0;
    }
    if ((mode == 1 || mode == 2) && tell()) {
        post(makeEvent(WM_SHOW_NOTICE, kNoticeCertificate, reader, report));
    }
    const bool noContainers = IsTokenWithoutContainers(api_, reader);
    if (ReadSetEvent(options_.urlSetPath) != 0 && !noContainers && tell()) {
        post(makeEvent(WM_URL_ACTION, kOpenUrlList));
    }
    if (ReadRequestFlag(api_, reader, options_.urlSetPath) > 0) {
        post(makeEvent(WM_CERT_REQUEST, 1));
    }
    return 0;
}

int DeviceEvents::HandleDeviceRemoval(const QByteArray& reader) {
    return handleRemoval(reader, false);
}

int DeviceEvents::handleRemoval(const QByteArray& reader, bool quiet) {
    if (reader.size() > kMaxReaderName) {
        return -1;
    }
    int32_t mode = 0;
    api_.QRGetMsnType(&mode);
    if (!quiet && (mode == 1 || mode == 2)) {
        post(makeEvent(WM_SHOW_NOTICE, kNoticeRemoved, reader));
    }
    const QByteArray list = readers_.snapshot();
    api_.CSPRefreshIECert(list.constData());
    api_.PYRefreshCachedPin(list.constData());
    api_.PYClearCachedCSP();
    // Linux has no system-wide SSL cache: the SSL state is the driven
    // browser's, cleared once per removal, after its listed pages closed.
    const bool closing = !quiet && ReadSetEvent(options_.urlSetPath) != 0;
    post(makeEvent(WM_URL_ACTION, closing ? kCloseListedWindows : kForgetSession));
    // The icon is the only way in while the window is hidden: it goes only
    // with the last usable token.
    if (!anyUsableToken()) {
        post(makeEvent(WM_TRAY_ICON_CHANGE, kDeviceIcon, {}, {}, false));
    }
    return 0;
}

bool DeviceEvents::anyUsableToken() const {
    for (const QByteArray& reader : readers_.names()) {
        if (api_.hasUsableToken(reader)) {
            return true;
        }
    }
    return false;
}

bool DeviceEvents::shutdown(std::chrono::milliseconds bound) {
    const bool bounded = bound != std::chrono::milliseconds::max();
    // Unbounded: no deadline is computed (now() + max() would overflow).
    const auto deadline = bounded ? std::chrono::steady_clock::now() + bound
                                  : std::chrono::steady_clock::time_point{};
    {
        const std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    {
        const std::lock_guard lock(sinkMutex_);
        sink_ = nullptr;
    }
    {
        // Waits for arrival or removal work in progress; later calls see the flag.
        std::unique_lock lock(deviceEventLock_, std::defer_lock);
        if (!bounded) {
            lock.lock();
        } else {
            // Tried in short steps (only at exit): a timed lock is not seen
            // by the thread sanitizer, which then reports its unlock.
            while (!lock.try_lock()) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    // Still inside the library: queued work is dropped, the job left.
                    worker_.stop(std::chrono::milliseconds(0));
                    dropTargets(this);
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        exiting_ = true;
    }
    // The enumeration may still be between two readers; it registers nothing
    // more. The registrations stay with the library (which is never handed
    // null callbacks); a call that still comes finds no target and does nothing.
    const bool ended =
        worker_.stop(bounded ? std::max(std::chrono::milliseconds(0),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now()))
                             : std::chrono::milliseconds::max());
    dropTargets(this);
    return ended;
}

QByteArray DeviceEvents::certRegistrationText() const {
    if (options_.beforeRegistration) {
        options_.beforeRegistration();
    }
    const std::lock_guard lock(certMutex_);
    if (certText_.empty()) {
        return {};
    }
    return QByteArray(certText_.data(), qsizetype(strnlen(certText_.data(), certText_.size())));
}

bool DeviceEvents::hasCertRegistrationBuffer() const {
    const std::lock_guard lock(certMutex_);
    return !certText_.empty();
}

}  // namespace pylon
