#pragma once

#include "view/deviceinfotexts.h"

#include <array>
#include <cstdint>
#include <optional>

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

// A rating label's new text: its key, or no text at all (an empty entry).
struct RatingText {
    const char* key = nullptr;  // nullptr: the label is emptied
};

// The outcome of one field-change check over the three entries. The
// soft-keyboard policy looks at the entry that changed, and only when
// characters came into it: editing keys and emptying are not input. Then
// the ratings: a new PIN or confirmation the library finds unacceptable is
// refused; the current PIN only rates weak then, since it is not being
// chosen. An empty entry has no rating, and the confirmation's rating takes
// the new PIN's label only when it has one. When the check stops, the page
// shows messageKey with the warning icon and empties stoppedAt; ratings
// found before the stop are still shown.
struct PinFieldCheck {
    int stoppedAt = -1;  // a PinField, or -1 when all three were rated
    const char* messageKey = nullptr;
    std::optional<RatingText> oldRating;  // unset: the label stays as it is
    std::optional<RatingText> newRating;  // for the new PIN's (then confirmation's) rating

    bool allRated() const { return stoppedAt < 0; }
};
// changed is the PinField that changed (-1: none in particular); inserted
// tells whether characters came into it.
PinFieldCheck checkPinFields(const TokenBinding& api, const PinEntries& entries,
                             bool softKeyboardInput, int changed, bool inserted);

// What the page says before anything is tried: the attempts left (empty
// when the count cannot be read), the allowed length, and whether the PIN
// is locked (the count read as 0), with the text that says so.
struct PinStatus {
    QString attemptsLeft;
    QString allowedLength;
    bool locked = false;
    QString lockedText;
};
PinStatus pinStatus(PYRESULT retriesResult, int32_t retries, int32_t minPin, int32_t maxPin,
                    const QString& deviceName, const TextSource& texts);

// What the change command does with the library's answer.
struct PinChangeOutcome {
    Notice notice;
    bool emptyAll = false;  // success: all three entries go
    bool emptyOld = false;  // wrong old PIN: only it goes, and takes the focus
    bool writeTag = false;  // success: the PIN-change tag follows
};
// tokenPresent: whether the device library still sees the token after a
// failure; a token pulled out during the change is named as such.
PinChangeOutcome pinChangeOutcome(PYRESULT result, uint8_t attemptsLeft, const QString& deviceName,
                                  const TextSource& texts, bool tokenPresent = true);

}  // namespace pylon
