#pragma once

#include "view/deviceinfotexts.h"

#include <array>
#include <cstdint>

class TokenBinding;

namespace pylon {

class SecretBytes;
class TextSource;

// The PIN page's three entries, in the order every rule walks them.
enum class PinField { Old = 0, New = 1, Confirm = 2 };
inline constexpr int kPinFieldCount = 3;
using PinEntries = std::array<const SecretBytes*, kPinFieldCount>;

enum class PinStrength { Unacceptable, Weak, Medium, Strong };

// The library's grade, compared unsigned: 0 unacceptable, 1-3 weak, 4-5
// medium, 6 and above strong.
PinStrength strengthOf(uint32_t grade);

// Key (section "ChangePINPage") of the rating text for an acceptable grade;
// the confirmation is rated with the new PIN's texts.
const char* ratingKey(PinField field, PinStrength strength);

// minPin <= bytes <= maxPin - 4, signed; the page's bound is 4 below the
// library's maximum.
bool pinLengthAllowed(int64_t bytes, int32_t minPin, int32_t maxPin);
bool pinLengthsAllowed(const PinEntries& entries, int32_t minPin, int32_t maxPin);

// The soft-keyboard policy for one entry: the refusal's message key, or
// nullptr when the entry may stand. inputNumber is the library's verdict on
// the entry (1: numeric mode refuses it from the physical keyboard).
const char* softKeyboardRefusal(int32_t mode, int32_t inputNumber, bool softKeyboardInput,
                                bool empty);

// The outcome of one field-change check over the three entries: the
// soft-keyboard policy first, then the ratings. A new PIN or confirmation
// the library finds unacceptable is refused; the current PIN only rates weak
// then, since it is not being chosen. When it
// stops, the page shows messageKey with the warning icon and empties
// stoppedAt; rating texts found before the stop are still shown.
struct PinFieldCheck {
    int stoppedAt = -1;  // a PinField, or -1 when all three were rated
    const char* messageKey = nullptr;
    const char* oldRatingKey = nullptr;  // for the old PIN's rating; nullptr: unchanged
    const char* newRatingKey = nullptr;  // for the new PIN's (then confirmation's) rating

    bool allRated() const { return stoppedAt < 0; }
};
PinFieldCheck checkPinFields(const TokenBinding& api, const PinEntries& entries,
                             bool softKeyboardInput);

// What the change command does with the library's answer.
struct PinChangeOutcome {
    Notice notice;
    bool emptyAll = false;  // success: all three entries go
    bool emptyOld = false;  // wrong old PIN: only it goes, and takes the focus
    bool writeTag = false;  // success: the PIN-change tag follows
};
PinChangeOutcome pinChangeOutcome(PYRESULT result, uint8_t attemptsLeft, const QString& deviceName,
                                  const TextSource& texts);

}  // namespace pylon
