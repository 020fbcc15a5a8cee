/*
 * Maps a fixed set of logical readers onto the PKCS#11 slots that hold an initialised token, and
 * tells registered callbacks when a token arrives in or leaves a reader. The singleton constructor
 * loads the module and names the readers. When the module's function list is present, it also does
 * a first refresh and starts the monitor thread. The monitor blocks in C_WaitForSlotEvent where it
 * can, else polls on a timer, and after each wake calls refresh. Refresh compares the present
 * slots with the readers under mutex_ and hands back callbacks, which the monitor runs after
 * releasing the lock. Connections and transactions are bookkeeping in connections_, checked
 * against a reader's current slot.
 */
#include "device.h"

#include "backendconfig.h"
#include "base/utf8cut.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace pylonp11 {
namespace {

// A whole reader name, suffix included, is at most this many bytes.
constexpr std::size_t ReaderNameMax = 63;

// Builds "<description> <number>" and cuts the description to the length pylon::utf8Prefix allows
// for the bytes left after the suffix. For reader 2 the suffix " 2" takes 2 bytes, leaving 61 for
// the base. An empty description gives "PKCS#11 token 2".
std::string readerName(const QString& description, int number) {
    const std::string suffix = ' ' + std::to_string(number);
    const QByteArray base =
        (description.isEmpty() ? QStringLiteral("PKCS#11 token") : description).toUtf8();
    const std::size_t n = pylon::utf8Prefix(base.constData(), static_cast<std::size_t>(base.size()),
                                            ReaderNameMax - suffix.size());
    return std::string(base.constData(), n) + suffix;
}

// A token inserted between asking the count and asking the list makes the
// list too long for the buffer: asked again, else every token in would look
// removed and come back as a new arrival.
constexpr int SlotListTries = 5;

// On a null function list, a failed count query or a failed listing, the set is empty, and refresh
// then treats every held token as removed.
std::set<CK_SLOT_ID> presentSlots(CK_FUNCTION_LIST* f) {
    std::set<CK_SLOT_ID> present;
    std::vector<CK_SLOT_ID> slots;
    CK_RV rv = CKR_BUFFER_TOO_SMALL;
    // Ends on success, on any other error, or after SlotListTries attempts that all found the
    // buffer too small.
    for (int attempt = 0; f && rv == CKR_BUFFER_TOO_SMALL && attempt < SlotListTries; ++attempt) {
        CK_ULONG count = 0;
        if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
            return present;
        }
        slots.resize(count);
        // With no tokens the second call is skipped.
        rv = count == 0 ? CKR_OK : f->C_GetSlotList(CK_TRUE, slots.data(), &count);
        // A failed listing empties the vector so no partial list is read; on success count may
        // have shrunk below the first answer.
        slots.resize(rv == CKR_OK ? count : 0);
    }
    // Still CKR_BUFFER_TOO_SMALL after the last try means nothing is reported present.
    if (rv == CKR_OK) {
        // A blank token (SoftHSM2 always offers one) is of no use to the tool.
        for (CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO info{};
            if (f->C_GetTokenInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED)) {
                present.insert(slot);
            }
        }
    }
    return present;
}

}  // namespace

// Built on first use; its destructor runs at static destruction and stops the monitor.
Device& Device::instance() {
    static Device device;
    return device;
}

// Readers are named even when the module fails to load, so they are still listed though no token
// can appear.
Device::Device()
    : module_(std::make_unique<Module>(modulePath())), pollInterval_(pollIntervalMs()) {
    // The reader count is fixed here; readers_ never changes size afterwards, which is why name
    // lookups need no lock.
    const int count = readerCount();
    for (int i = 1; i <= count; ++i) {
        readers_.push_back({readerName(module_->description(), i)});
    }
    // Without a function list neither refresh nor the monitor runs, and thread_ stays unjoinable,
    // so the destructor never finalises.
    if (!functions()) {
        trace_.line("module " + modulePath().toStdString() + ": " +
                    module_->problem().toStdString());
        return;
    }
    trace_.line("module " + modulePath().toStdString() + ": loaded");
    // Maps the tokens already present before the thread starts; no callbacks are registered yet,
    // so it yields no events.
    refresh();
    thread_ = std::thread([this] { monitor(); });
}

Device::~Device() {
    bool inWait = false;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // waiting_ is read under the same lock that sets stop_: either the monitor is already in
        // the wait and finalising ends it, or it sees stop_ before starting one.
        inWait = waiting_;
    }
    // Ends a polling monitor's wait_for early.
    wake_.notify_all();
    if (thread_.joinable()) {
        // Finalising is the one way to end a blocking C_WaitForSlotEvent, but
        // it must not race the monitor's other calls: only then, and the
        // monitor starts no new wait once stop_ is set.
        if (inWait) {
            module_->finalize();
        }
        thread_.join();
    }
}

// Slots are listed before mutex_ is taken, so no module call holds the lock. Removals go first, so
// a freed reader can take a token arriving in the same pass. If reader A held slot 3 and B was
// free, and slots 5 and 7 are now present, A gets 5 and B gets 7: the set runs in ascending slot
// order.
std::vector<Device::Event> Device::refresh() {
    const std::set<CK_SLOT_ID> present = presentSlots(functions());
    std::vector<Event> events;
    std::lock_guard lock(mutex_);
    for (Reader& r : readers_) {
        if (r.slot && !present.count(*r.slot)) {
            trace_.line("removal " + r.name + " slot " + std::to_string(*r.slot));
            r.slot.reset();
            if (r.removal) {
                events.push_back({r.removal, r.context});
            }
        }
    }
    for (CK_SLOT_ID slot : present) {
        const bool mapped = std::any_of(readers_.begin(), readers_.end(),
                                        [&](const Reader& r) { return r.slot == slot; });
        if (mapped) {
            continue;
        }
        // More tokens than readers: the extra ones wait for a free reader.
        const auto free =
            std::find_if(readers_.begin(), readers_.end(), [](const Reader& r) { return !r.slot; });
        // The unmapped higher slots get a reader on a later refresh, once one frees.
        if (free == readers_.end()) {
            break;
        }
        free->slot = slot;
        trace_.line("arrival " + free->name + " slot " + std::to_string(slot));
        if (free->arrival) {
            events.push_back({free->arrival, free->context});
        }
    }
    // Callbacks are returned, not called, so they run without mutex_ held.
    return events;
}

// Returns false when this library does not own the module's initialisation, the module has no
// C_WaitForSlotEvent, or the wait fails, as it does after finalising. The monitor then polls from
// then on.
bool Device::waitForEvent() {
    CK_FUNCTION_LIST* f = functions();
    if (!module_->ownsInitialisation() || !f->C_WaitForSlotEvent) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (stop_) {
            return true;  // the loop sees stop_ next
        }
        waiting_ = true;
    }
    CK_SLOT_ID slot = 0;
    // Flags 0 make a blocking wait. The slot it reports is ignored, because refresh rescans every
    // slot.
    const CK_RV rv = f->C_WaitForSlotEvent(0, &slot, nullptr);
    std::lock_guard lock(mutex_);
    waiting_ = false;
    return rv == CKR_OK;
}

// canWait never becomes true again once false. Stop is checked only between passes, so a pass in
// progress completes first.
void Device::monitor() {
    bool canWait = true;
    for (;;) {
        if (canWait) {
            canWait = waitForEvent();
        }
        {
            std::unique_lock lock(mutex_);
            if (!canWait) {
                // The predicate ends the wait at once when stop_ is set, and sends a spurious wake
                // back to waiting.
                wake_.wait_for(lock, std::chrono::milliseconds(pollInterval_),
                               [this] { return stop_; });
            }
            if (stop_) {
                return;
            }
        }
        // With no lock held, a callback may call back into Device without deadlock.
        for (const Event& e : refresh()) {
            e.callback(e.context);
        }
    }
}

std::vector<std::string> Device::readerNames() const {
    std::vector<std::string> names;
    for (const Reader& r : readers_) {
        names.push_back(r.name);
    }
    return names;
}

bool Device::knownReader(const std::string& reader) const {
    return std::any_of(readers_.begin(), readers_.end(),
                       [&](const Reader& r) { return r.name == reader; });
}

// Gives nullopt both for an unknown name and for a reader without a token.
std::optional<CK_SLOT_ID> Device::slotOf(const std::string& reader) const {
    std::lock_guard lock(mutex_);
    for (const Reader& r : readers_) {
        if (r.name == reader) {
            return r.slot;
        }
    }
    return std::nullopt;
}

// Null arrival and removal unregister. An unknown name gives PY_ERR_NO_TOKEN.
PYRESULT Device::setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                              PFN_DevChangeCallback removal, void* context) {
    std::lock_guard lock(mutex_);
    for (Reader& r : readers_) {
        if (r.name == reader) {
            r.arrival = arrival;
            r.removal = removal;
            r.context = context;
            trace_.line((arrival || removal ? "register " : "unregister ") + r.name);
            return PY_OK;
        }
    }
    return PY_ERR_NO_TOKEN;
}

// Needs a token in the reader now. Handles count up from 1.
PYRESULT Device::connect(const std::string& reader, PYHANDLE* handle) {
    if (!slotOf(reader)) {
        return PY_ERR_NO_TOKEN;
    }
    std::lock_guard lock(mutex_);
    *handle = nextHandle_++;
    connections_[*handle] = {reader, false};
    return PY_OK;
}

// Ending needs no token; beginning needs one in the reader. The lock is dropped around slotOf,
// which locks the non-recursive mutex_ itself. The handle is then looked up again because
// disconnect may have erased it meanwhile.
PYRESULT Device::setTransaction(PYHANDLE handle, bool on) {
    std::string reader;
    {
        std::lock_guard lock(mutex_);
        const auto it = connections_.find(handle);
        if (it == connections_.end()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        if (!on) {
            const bool was = it->second.inTransaction;
            it->second.inTransaction = false;
            // Ending a transaction never begun gives PY_ERR_NO_TRANSACTION, though the flag is
            // still cleared.
            return was ? PY_OK : PY_ERR_NO_TRANSACTION;
        }
        reader = it->second.reader;
    }
    if (!slotOf(reader)) {
        return PY_ERR_NO_TOKEN;
    }
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    if (it == connections_.end()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    it->second.inTransaction = true;
    return PY_OK;
}

PYRESULT Device::disconnect(PYHANDLE handle) {
    std::lock_guard lock(mutex_);
    return connections_.erase(handle) ? PY_OK : PY_ERR_BAD_ARGUMENT;
}

std::optional<std::string> Device::transactionReader(PYHANDLE handle) const {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    if (it == connections_.end() || !it->second.inTransaction) {
        return std::nullopt;
    }
    return it->second.reader;
}

}  // namespace pylonp11

namespace pylonp11::exported {

// These noexcept wrappers turn any exception, including one from building the singleton, into
// nullptr or false.
CK_FUNCTION_LIST* moduleFunctions() noexcept {
    try {
        return Device::instance().functions();
    } catch (...) {
        return nullptr;
    }
}

bool slotOfReader(const char* reader, CK_SLOT_ID* slot) noexcept {
    try {
        if (!reader || !slot) {
            return false;
        }
        const auto found = Device::instance().slotOf(reader);
        if (found) {
            *slot = *found;
        }
        return found.has_value();
    } catch (...) {
        return false;
    }
}

bool readerInTransaction(PYHANDLE handle, std::string* reader) noexcept {
    try {
        const auto found = Device::instance().transactionReader(handle);
        if (found && reader) {
            *reader = *found;
        }
        return found.has_value();
    } catch (...) {
        return false;
    }
}

}  // namespace pylonp11::exported
