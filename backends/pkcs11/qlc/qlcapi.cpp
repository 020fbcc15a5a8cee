// Exported entry points of the device library (libpylon-p11-qlc.so).

#include "configaccess.h"
#include "device.h"

#include <cstring>
#include <string>

using pylonp11::Device;

namespace {

// Empty reader, as PC/SC's "absent".
constexpr std::uint32_t StateAbsent = 2;

// Rejects null, empty and overlong names before any lookup.
bool validName(const char* reader) {
    return reader && *reader && std::strlen(reader) <= PYLON_READER_NAME_MAX;
}

// Every entry point runs through here, so an exception, including one from the first Device
// construction, returns as PY_ERR_STORAGE instead of crossing the C boundary.
template <class Work>
PYRESULT guarded(Work&& work) noexcept {
    try {
        return work(Device::instance());
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

}  // namespace

extern "C" {

// Writes each name NUL-terminated, then one more NUL; readers "A 1" and "A 2" need 4 + 4 + 1 = 9
// bytes. A null buffer only asks the size: length is set and the result is PY_OK. A buffer too
// small gets the needed length and PY_ERR_BUFFER_SMALL, with count left unset.
PYLON_EXPORT PYRESULT QLListReaders(char* buffer, uint32_t* length, uint32_t* count) {
    return guarded([&](Device& device) -> PYRESULT {
        if (!length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        std::string list;
        const auto names = device.readerNames();
        for (const std::string& name : names) {
            list += name;
            list += '\0';
        }
        list += '\0';
        const auto needed = static_cast<uint32_t>(list.size());
        if (buffer && *length < needed) {
            *length = needed;
            return PY_ERR_BUFFER_SMALL;
        }
        if (buffer) {
            std::memcpy(buffer, list.data(), needed);
        }
        *length = needed;
        if (count) {
            *count = static_cast<uint32_t>(names.size());
        }
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QLGetDevState(const char* reader, uint32_t* state) {
    return guarded([&](Device& device) -> PYRESULT {
        if (!validName(reader) || !state) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // An unknown name is PY_ERR_NO_TOKEN, kept apart from a known reader that has no token,
        // which reports StateAbsent.
        if (!device.knownReader(reader)) {
            return PY_ERR_NO_TOKEN;
        }
        *state = device.slotOf(reader) ? PY_DEVSTATE_PRESENT : StateAbsent;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QLSetDevChgFunc(const char* reader, PFN_DevChangeCallback arrival,
                                      PFN_DevChangeCallback removal, void* context,
                                      uint32_t flags) {
    return guarded([&](Device& device) -> PYRESULT {
        // Only flags 0 is accepted.
        if (!validName(reader) || flags != 0) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return device.setCallbacks(reader, arrival, removal, context);
    });
}

PYLON_EXPORT PYRESULT QLConnectDev(const char* reader, PYHANDLE* handle) {
    return guarded([&](Device& device) -> PYRESULT {
        if (!validName(reader) || !handle) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return device.connect(reader, handle);
    });
}

// A transaction is only a per-connection flag that transactionReader reads back.
PYLON_EXPORT PYRESULT QLBeginTransaction(PYHANDLE handle) {
    return guarded([&](Device& device) { return device.setTransaction(handle, true); });
}

PYLON_EXPORT PYRESULT QLEndTransaction(PYHANDLE handle) {
    return guarded([&](Device& device) { return device.setTransaction(handle, false); });
}

PYLON_EXPORT PYRESULT QLDisconnectDev(PYHANDLE handle) {
    return guarded([&](Device& device) { return device.disconnect(handle); });
}

}  // extern "C"

PYLON_CHECK_ABI(QLListReaders);
PYLON_CHECK_ABI(QLGetDevState);
PYLON_CHECK_ABI(QLSetDevChgFunc);
PYLON_CHECK_ABI(QLConnectDev);
PYLON_CHECK_ABI(QLBeginTransaction);
PYLON_CHECK_ABI(QLEndTransaction);
PYLON_CHECK_ABI(QLDisconnectDev);
