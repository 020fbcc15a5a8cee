/*
 * Keeps the open connections in a map from handle to reader and transaction flag, with every
 * method under one mutex so the exported entry points may call from any thread. open hands out the
 * next counter value; find returns a copy, so nothing refers into the map once the lock drops.
 */
#include "handletable.h"

namespace tokensim {

PYHANDLE HandleTable::open(const std::string& reader) {
    std::lock_guard lock(mutex_);
    const PYHANDLE handle = next_++;
    connections_.emplace(handle, Connection{reader, false});
    return handle;
}

std::optional<HandleTable::Connection> HandleTable::find(PYHANDLE handle) const {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    return it == connections_.end() ? std::nullopt : std::optional<Connection>(it->second);
}

bool HandleTable::setTransaction(PYHANDLE handle, bool open) {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    if (it == connections_.end() || it->second.inTransaction == open) {
        return false;
    }
    it->second.inTransaction = open;
    return true;
}

bool HandleTable::close(PYHANDLE handle) {
    std::lock_guard lock(mutex_);
    return connections_.erase(handle) == 1;
}

}  // namespace tokensim
