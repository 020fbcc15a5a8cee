#pragma once

#include "calllog.h"
#include "store.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace tokensim {

// The frame of every exported entry point: an injected fault replaces the
// work, the result goes to the call log, and no exception leaves (it becomes
// onError). work receives the Store of the current state directory.
template <class R, class Work>
R guardEntry(const char* entry, const char* reader, R onError, Work&& work) noexcept {
    try {
        Store store;
        R result;
        if (const auto fault = store.faultFor(entry, reader)) {
            result = static_cast<R>(*fault);
        } else {
            try {
                result = std::forward<Work>(work)(store);
            } catch (...) {
                result = onError;
            }
        }
        appendCallLog(store, entry, reader, static_cast<std::uint32_t>(result));
        return result;
    } catch (...) {
        return onError;
    }
}

template <class Work>
std::uint32_t guardCall(const char* entry, const char* reader, Work&& work) noexcept {
    return guardEntry<std::uint32_t>(entry, reader, PY_ERR_STORAGE, std::forward<Work>(work));
}

}  // namespace tokensim

// Placed after an exported definition: fails the build when its signature
// drifts from the typedef in tokenapi.h.
#define TOKENSIM_CHECK_ABI(name) \
    static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name " does not match tokenapi.h")
