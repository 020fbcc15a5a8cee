// Exported entry points of the device library (libtokensim-qlc.so).

#include "entryguard.h"
#include "handlelookup.h"
#include "handletable.h"
#include "readerwatcher.h"

#include <cstring>
#include <string>

namespace {

using namespace tokensim;

// The library's process-wide state; destroyed (threads joined) at unload.
struct DeviceLibrary {
    // Declared before watcher, so it is destroyed after the watcher has joined its threads.
    HandleTable handles;
    ReaderWatcher watcher;
};
DeviceLibrary library;

// Empty reader for a state without a token, as PC/SC's "absent".
constexpr std::uint32_t StateAbsent = 2;

// Rejects null, empty and names longer than PYLON_READER_NAME_MAX bytes before any string is built
// from them.
bool validName(const char* reader) {
    return reader && *reader && std::strlen(reader) <= PYLON_READER_NAME_MAX;
}

// An unknown or closed handle gives the empty string, which the entry points below turn into
// PY_ERR_BAD_ARGUMENT.
std::string readerOf(PYHANDLE handle) {
    const auto connection = library.handles.find(handle);
    return connection ? connection->reader : std::string();
}

// A token must be in the reader and report PY_DEVSTATE_PRESENT; any other devState counts as no
// token.
bool tokenUsable(const Store& store, const char* reader) {
    const auto token = store.tokenInReader(QString::fromUtf8(reader));
    return token && token->devState == PY_DEVSTATE_PRESENT;
}

}  // namespace

extern "C" {

// Fills buffer with each reader name NUL-terminated, then one more NUL: readers A and B give
// A\0B\0\0, 5 bytes. A null buffer only asks for the length; count may be null.
PYLON_EXPORT PYRESULT QLListReaders(char* buffer, uint32_t* length, uint32_t* count) {
    return guardCall("QLListReaders", nullptr, [&](const Store& store) -> PYRESULT {
        if (!length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        QByteArray list;
        uint32_t n = 0;
        for (const Reader& r : store.readers()) {
            list += r.name.toUtf8();
            list += '\0';
            ++n;
        }
        // With no readers the list is a single NUL, length 1.
        list += '\0';
        const auto needed = static_cast<uint32_t>(list.size());
        // Too small a buffer gets the needed size back and is left unwritten.
        if (buffer && *length < needed) {
            *length = needed;
            return PY_ERR_BUFFER_SMALL;
        }
        if (buffer) {
            std::memcpy(buffer, list.constData(), needed);
        }
        *length = needed;
        if (count) {
            *count = n;
        }
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QLGetDevState(const char* reader, uint32_t* state) {
    return guardCall("QLGetDevState", reader, [&](const Store& store) -> PYRESULT {
        if (!validName(reader) || !state) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const QString name = QString::fromUtf8(reader);
        // An unknown reader is an error, while a known reader without a token reports StateAbsent.
        if (!store.reader(name)) {
            return PY_ERR_NO_TOKEN;
        }
        const auto token = store.tokenInReader(name);
        *state = token ? token->devState : StateAbsent;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QLSetDevChgFunc(const char* reader, PFN_DevChangeCallback arrival,
                                      PFN_DevChangeCallback removal, void* context,
                                      uint32_t flags) {
    return guardCall("QLSetDevChgFunc", reader, [&](const Store&) -> PYRESULT {
        // No flag is supported; any nonzero value is refused.
        if (!validName(reader) || flags != 0) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return library.watcher.setCallbacks(reader, arrival, removal, context);
    });
}

PYLON_EXPORT PYRESULT QLConnectDev(const char* reader, PYHANDLE* handle) {
    return guardCall("QLConnectDev", reader, [&](const Store& store) -> PYRESULT {
        if (!validName(reader) || !handle) {
            return PY_ERR_BAD_ARGUMENT;
        }
        if (!tokenUsable(store, reader)) {
            return PY_ERR_NO_TOKEN;
        }
        *handle = library.handles.open(reader);
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QLBeginTransaction(PYHANDLE handle) {
    // Looked up before guardCall so the guard is told the reader name; an unknown handle passes
    // the empty name.
    const std::string reader = readerOf(handle);
    return guardCall("QLBeginTransaction", reader.c_str(), [&](const Store& store) -> PYRESULT {
        if (reader.empty()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        if (!tokenUsable(store, reader.c_str())) {
            return PY_ERR_NO_TOKEN;
        }
        // Fails when a transaction is already open on this handle, or when the handle was closed
        // since the lookup.
        return library.handles.setTransaction(handle, true) ? PY_OK : PY_ERR_BAD_ARGUMENT;
    });
}

PYLON_EXPORT PYRESULT QLEndTransaction(PYHANDLE handle) {
    const std::string reader = readerOf(handle);
    return guardCall("QLEndTransaction", reader.c_str(), [&](const Store&) -> PYRESULT {
        if (reader.empty()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // Ending with no open transaction gives PY_ERR_NO_TRANSACTION; the token need not be
        // present, so a transaction can be ended after the token is gone.
        return library.handles.setTransaction(handle, false) ? PY_OK : PY_ERR_NO_TRANSACTION;
    });
}

PYLON_EXPORT PYRESULT QLDisconnectDev(PYHANDLE handle) {
    const std::string reader = readerOf(handle);
    return guardCall("QLDisconnectDev", reader.c_str(), [&](const Store&) -> PYRESULT {
        // Closes without checking the token, so a handle can be closed after its token was
        // removed.
        return library.handles.close(handle) ? PY_OK : PY_ERR_BAD_ARGUMENT;
    });
}

// Not wrapped in guardCall: reads the handle table only and copies the reader name, cut to size-1
// bytes and NUL-terminated; size 4 with reader usb01 gives usb. inTransaction may be null.
PYLON_EXPORT PYRESULT tokensim_qlc_handle_reader(PYHANDLE handle, char* reader, uint32_t size,
                                                 int32_t* inTransaction) {
    try {
        const auto connection = library.handles.find(handle);
        if (!connection || !reader || size == 0) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const std::size_t n = std::min<std::size_t>(connection->reader.size(), size - 1);
        std::memcpy(reader, connection->reader.data(), n);
        reader[n] = '\0';
        if (inTransaction) {
            *inTransaction = connection->inTransaction ? 1 : 0;
        }
        return PY_OK;
    } catch (...) {
        // Any exception becomes PY_ERR_STORAGE instead of crossing the C boundary.
        return PY_ERR_STORAGE;
    }
}

}  // extern "C"

TOKENSIM_CHECK_ABI(QLListReaders);
TOKENSIM_CHECK_ABI(QLGetDevState);
TOKENSIM_CHECK_ABI(QLSetDevChgFunc);
TOKENSIM_CHECK_ABI(QLConnectDev);
TOKENSIM_CHECK_ABI(QLBeginTransaction);
TOKENSIM_CHECK_ABI(QLEndTransaction);
TOKENSIM_CHECK_ABI(QLDisconnectDev);
