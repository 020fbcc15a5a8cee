#pragma once

#include "tokenapi.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tokensim {

// Connections handed out by QLConnectDev. Process-local, like a PC/SC context:
// a handle means nothing in another process.
class HandleTable {
public:
    struct Connection {
        std::string reader;
        bool inTransaction = false;
    };

    PYHANDLE open(const std::string& reader);
    std::optional<Connection> find(PYHANDLE handle) const;
    // false when the handle is unknown or the state already matches.
    bool setTransaction(PYHANDLE handle, bool open);
    bool close(PYHANDLE handle);

private:
    mutable std::mutex mutex_;
    std::map<PYHANDLE, Connection> connections_;
    PYHANDLE next_ = 0x5100;  // nonzero: the tool's "no handle" is 0
};

}  // namespace tokensim
