/*
 * Decides whether a token's default user PIN may be tried, and tries it. The PIN-change tag is
 * read through the flag-file outcome, then the retry count is checked, and only then does one
 * verify call spend an attempt.
 */
#include "defaultpin.h"

#include "support/pinchangetag.h"
#include "token/tokenbinding.h"

#include <array>
#include <cstring>

namespace pylon {
namespace {

// A failed retry query counts as not worth it; otherwise at least two attempts must remain, so a
// refusal can never use up the last one.
bool worthSpendingAnAttempt(const TokenBinding& api, const char* reader) {
    int32_t retries = 0;
    if (api.QC_GetUserPinRetryNum(0, reader, &retries) != PY_OK) {
        return false;
    }
    return retries > 1;
}

}  // namespace

PinTag readPinChangeTag(const TokenBinding& api, const QByteArray& reader) {
    const uint32_t outcome = readPinChangeTagOutcome(api, reader);
    // A missing flag file is checked before the generic read test and counts as never changed.
    if (outcome == PY_ERR_FILE_MISSING) {
        return PinTag::NeverChanged;
    }
    if (!pinChangeTagWasRead(outcome)) {
        return PinTag::Unknown;
    }
    return pinChangeTagSaysChanged(outcome) ? PinTag::Changed : PinTag::NeverChanged;
}

DefaultPinOutcome tryDefaultUserPin(const TokenBinding& api, const QByteArray& reader) {
    int32_t mode = 0;
    api.QRGetPinModeEx(&mode);
    if (mode == 0) {
        return DefaultPinOutcome::NotTried;
    }
    if (readPinChangeTag(api, reader) != PinTag::NeverChanged ||
        !worthSpendingAnAttempt(api, reader.constData())) {
        return DefaultPinOutcome::NotTried;
    }
    std::array<char, PYLON_DEFAULT_PIN_LEN> pin{};
    api.QRGetDefaultUserPin(pin.data());
    // Forces a terminator even if the library filled every byte.
    pin.back() = '\0';
    uint8_t attemptsLeft = 0;
    const PYRESULT rc = api.QC_VerifyUserPin(0, reader.constData(), pin.data(), &attemptsLeft);
    // The default PIN is still a PIN: leave no copy behind.
    std::memset(pin.data(), 0, pin.size());
    return rc == PY_OK ? DefaultPinOutcome::Accepted : DefaultPinOutcome::Refused;
}

}  // namespace pylon
