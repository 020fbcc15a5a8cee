#pragma once

#include "model.h"

#include <QByteArray>

namespace tokensim {

// A fresh record for pin: random 16-byte salt, PBKDF2-HMAC-SHA256. The attempt
// counters are the caller's.
PinRecord hashPin(const QByteArray& pin, int maxRetries);

// Re-hashes the PIN into an existing record, keeping the counters.
void setPin(PinRecord& record, const QByteArray& pin);

// Constant-time comparison against the stored hash.
bool pinMatches(const PinRecord& record, const QByteArray& pin);

}  // namespace tokensim
