#pragma once

#include <QByteArray>

#include <cstdint>

class TokenBinding;

namespace pylon {

// The token's PIN-change tag: the first byte of its flag file. The outcome
// of a read is the library's error code when the read failed (for instance
// PY_ERR_FILE_MISSING), else that first byte.
uint32_t readPinChangeTagOutcome(const TokenBinding& api, const QByteArray& reader);

// Writes the byte 1 at the start of the tag, as the PIN page does after a
// change; PY_OK or the library's error code.
uint32_t writePinChangeTag(const TokenBinding& api, const QByteArray& reader);

// A byte of 1, or the character "1", means the user has changed the PIN.
inline bool pinChangeTagSaysChanged(uint32_t outcome) {
    return outcome == 1u || outcome == '1';
}

// True when the outcome is a byte that was read, not an error code.
inline bool pinChangeTagWasRead(uint32_t outcome) {
    return outcome <= 0xFFu;
}

}  // namespace pylon
