#pragma once

#include <QString>

#include <cstdint>

namespace tokensim {

class Store;

// TOKENSIM_CALL_LOG, else config key CallLog; empty: no call log.
QString callLogPath(const Store& store);

// Appends "<entry>\t<reader>\t0x<result, 8 hex digits>\n" with a single
// O_APPEND write, so lines of concurrent callers never interleave. Only names
// and result codes go in: never a PIN or any other argument. Failures are
// ignored: the log must not change what an entry point returns.
void appendCallLog(const Store& store, const char* entry, const char* reader, std::uint32_t result);

}  // namespace tokensim
