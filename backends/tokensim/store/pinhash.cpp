/*
 * Stores PINs as salted PBKDF2-HMAC-SHA256 hashes in a PinRecord and checks attempts against them.
 * setPin draws a fresh 16-byte salt and hashes with the fixed iteration count. hashPin builds a
 * new record with both counters at the maximum and then calls setPin. pinMatches re-derives with
 * the record's own salt and iteration count, so a record hashed with another count still verifies.
 * tryPin puts the retry counter on top: it reads and changes record.retries and reports through
 * *dirty whether the record has to be saved.
 */
#include "pinhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tokensim {
namespace {

// Enough to make an offline guess cost something, cheap enough for test suites
// that verify PINs hundreds of times.
constexpr int Iterations = 4096;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;

// Yields HashBytes bytes. A failed derivation throws, so a zero-filled buffer is never handed back
// as a hash.
QByteArray derive(const QByteArray& pin, const QByteArray& salt, int iterations) {
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pin.constData(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), HashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

}  // namespace

void setPin(PinRecord& record, const QByteArray& pin) {
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1) {
        throw std::runtime_error("no random bytes");
    }
    record.salt = salt;
    // The count is stored with the record because pinMatches derives with record.iterations, not
    // with this constant.
    record.iterations = Iterations;
    record.hash = derive(pin, salt, Iterations);
}

PinRecord hashPin(const QByteArray& pin, int maxRetries) {
    PinRecord record;
    record.maxRetries = maxRetries;
    record.retries = maxRetries;
    setPin(record, pin);
    return record;
}

bool pinMatches(const PinRecord& record, const QByteArray& pin) {
    // A record with a hash of the wrong length or a count of zero or less matches no PIN. This
    // includes a default record that was never hashed, and it keeps the compare from reading past
    // a short hash.
    if (record.hash.size() != HashBytes || record.iterations <= 0) {
        return false;
    }
    const QByteArray candidate = derive(pin, record.salt, record.iterations);
    return CRYPTO_memcmp(candidate.constData(), record.hash.constData(), HashBytes) == 0;
}

}  // namespace tokensim

#include "tokenapi.h"

namespace tokensim {

std::uint32_t tryPin(PinRecord& record, const QByteArray& pin, std::uint8_t* attemptsLeft,
                     bool* dirty) {
    // Reports the counter as it stands at return, after any reset or decrement.
    auto report = [&](std::uint32_t code) {
        if (attemptsLeft) {
            *attemptsLeft = static_cast<std::uint8_t>(record.retries);
        }
        return code;
    };
    // Checked before any hashing: once the counter is 0, even the right PIN is refused and nothing
    // changes.
    if (record.retries <= 0) {
        return report(PY_ERR_PIN_LOCKED);
    }
    if (pinMatches(record, pin)) {
        // Only a reset marks the record dirty, so a right PIN at full count needs no write.
        if (record.retries != record.maxRetries) {
            record.retries = record.maxRetries;
            *dirty = true;
        }
        return report(PY_OK);
    }
    // Example with maxRetries 3: retries 3 becomes 2 and gives PY_ERR_WRONG_PIN; retries 1 becomes
    // 0 and gives PY_ERR_PIN_LOCKED.
    --record.retries;
    *dirty = true;
    return report(record.retries == 0 ? PY_ERR_PIN_LOCKED : PY_ERR_WRONG_PIN);
}

}  // namespace tokensim
