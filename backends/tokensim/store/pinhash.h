#pragma once

#include "model.h"

#include <QByteArray>

#include <cstdint>

namespace tokensim {

// A fresh record for pin: random 16-byte salt, PBKDF2-HMAC-SHA256. The attempt
// counters are the caller's.
PinRecord hashPin(const QByteArray& pin, int maxRetries);

// Re-hashes the PIN into an existing record, keeping the counters.
void setPin(PinRecord& record, const QByteArray& pin);

// Constant-time comparison against the stored hash.
bool pinMatches(const PinRecord& record, const QByteArray& pin);

}  // namespace tokensim

namespace tokensim {

// One PIN attempt against record: a locked record refuses every PIN
// (PY_ERR_PIN_LOCKED); the right PIN restores the counter to its maximum
// (PY_OK); a wrong one costs an attempt and gives PY_ERR_WRONG_PIN with the
// attempts left, or PY_ERR_PIN_LOCKED when that was the last one.
// *attemptsLeft (may be null) receives the counter after the attempt; *dirty is
// set when the record changed.
std::uint32_t tryPin(PinRecord& record, const QByteArray& pin, std::uint8_t* attemptsLeft,
                     bool* dirty);

}  // namespace tokensim
