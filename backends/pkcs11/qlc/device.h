#pragma once

#include "devicetrace.h"
#include "module.h"
#include "tokenapi.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pylonp11 {

// The device library's process-wide state: the module, the fixed logical
// readers with the slot each holds, the registered callbacks, the open
// connections and the monitor thread. A token that appears takes the first
// free reader and keeps it until it leaves; reader names never change.
class Device {
public:
    Device();
    ~Device();  // stops and joins the monitor, also in the middle of a wait
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    static Device& instance();

    CK_FUNCTION_LIST* functions() const { return module_->functions(); }
    std::vector<std::string> readerNames() const;
    bool knownReader(const std::string& reader) const;
    std::optional<CK_SLOT_ID> slotOf(const std::string& reader) const;
    PYRESULT setCallbacks(const std::string& reader, PFN_DevChangeCallback arrival,
                          PFN_DevChangeCallback removal, void* context);

    PYRESULT connect(const std::string& reader, PYHANDLE* handle);
    PYRESULT setTransaction(PYHANDLE handle, bool on);
    PYRESULT disconnect(PYHANDLE handle);
    // The reader of a connection in a transaction.
    std::optional<std::string> transactionReader(PYHANDLE handle) const;

private:
    struct Reader {
        std::string name;
        std::optional<CK_SLOT_ID> slot;
        PFN_DevChangeCallback arrival = nullptr;
        PFN_DevChangeCallback removal = nullptr;
        void* context = nullptr;
    };
    struct Event {
        PFN_DevChangeCallback callback;
        void* context;
    };
    struct Connection {
        std::string reader;
        bool inTransaction = false;
    };

    std::vector<Event> refresh();  // under no lock; returns the callbacks to run
    void monitor();
    bool waitForEvent();  // false: the module cannot wait, poll instead

    DeviceTrace trace_;
    std::unique_ptr<Module> module_;
    // Read once: the monitor must not reach the dynamic loader, whose lock
    // the unloading thread holds while it waits for the monitor to end.
    const int pollInterval_;
    mutable std::mutex mutex_;
    std::vector<Reader> readers_;
    std::map<PYHANDLE, Connection> connections_;
    PYHANDLE nextHandle_ = 1;
    std::condition_variable wake_;
    bool stop_ = false;
    bool waiting_ = false;  // the monitor is inside C_WaitForSlotEvent
    std::thread thread_;
};

}  // namespace pylonp11

// What the command library asks the device library; exported from it.
namespace pylonp11::exported {
PYLON_EXPORT CK_FUNCTION_LIST* moduleFunctions() noexcept;
PYLON_EXPORT bool slotOfReader(const char* reader, CK_SLOT_ID* slot) noexcept;
PYLON_EXPORT bool readerInTransaction(PYHANDLE handle, std::string* reader) noexcept;
}  // namespace pylonp11::exported
