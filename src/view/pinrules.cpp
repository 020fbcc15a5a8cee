/*
 * Rules and message texts for the change-PIN page. The library's grade for an entry becomes a
 * strength and then a rating key. checkPinFields first checks the edited field against the
 * soft-keyboard mode, then rates every entry in field order and stops at the first unacceptable
 * one. Status rows and the result notice are built from text keys, together with flags telling the
 * caller which fields to empty.
 */
#include "pinrules.h"

#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/secretbytes.h"

namespace pylon {
namespace {

constexpr const char* kSection = "ChangePINPage";
// The scale the library rates PINs against.
constexpr int32_t kGradeScale = 2000;

}  // namespace

// Grade 0 is unacceptable, 1 to 3 weak, 4 and 5 medium, 6 and above strong; a grade of 5 gives
// Medium.
PinStrength strengthOf(uint32_t grade) {
    if (grade == 0) {
        return PinStrength::Unacceptable;
    }
    if (grade <= 3) {
        return PinStrength::Weak;
    }
    return grade <= 5 ? PinStrength::Medium : PinStrength::Strong;
}

// Unacceptable has no key and yields null; checkPinFields only asks for acceptable strengths.
const char* ratingKey(PinField field, PinStrength strength) {
    const bool old = field == PinField::Old;
    switch (strength) {
        case PinStrength::Weak:
            return old ? "PY_OLDPIN_LOW_PWSGRADE" : "PY_NEWPIN_LOW_PWSGRADE";
        case PinStrength::Medium:
            return old ? "PY_OLDPIN_MID_PWSGRADE" : "PY_NEWPIN_MID_PWSGRADE";
        case PinStrength::Strong:
            return old ? "PY_OLDPIN_HIGH_PWSGRADE" : "PY_NEWPIN_HIGH_PWSGRADE";
        case PinStrength::Unacceptable:
            break;
    }
    return nullptr;
}

// For minPin 6 and maxPin 20 this allows 6 to 16 bytes; a maxPin below minPin + 4 allows no
// length.
bool pinLengthAllowed(int64_t bytes, int32_t minPin, int32_t maxPin) {
    // 64-bit so that maxPin - 4 cannot wrap for a hostile configuration.
    return bytes >= int64_t{minPin} && bytes <= int64_t{maxPin} - 4;
}

// Empty entries are checked too, so any empty field fails whenever minPin is above 0.
bool pinLengthsAllowed(const PinEntries& entries, int32_t minPin, int32_t maxPin) {
    for (const SecretBytes* entry : entries) {
        if (!pinLengthAllowed(entry->size(), minPin, maxPin)) {
            return false;
        }
    }
    return true;
}

const char* softKeyboardRefusal(int32_t mode, int32_t inputNumber, bool softKeyboardInput,
                                bool empty) {
    // Mode 1 refuses only when the library answers 1 for the entry. Mode 2 refuses any non-empty
    // entry not typed on the soft keyboard, and other modes refuse nothing.
    if (mode == 1 && inputNumber == 1 && !softKeyboardInput) {
        return "PY_NUMFORMSKBM";
    }
    if (mode == 2 && !softKeyboardInput && !empty) {
        return "PY_FULLFORMSKBM";
    }
    return nullptr;
}

PinFieldCheck checkPinFields(const TokenBinding& api, const PinEntries& entries,
                             bool softKeyboardInput, int changed, bool inserted) {
    PinFieldCheck check;
    // This check runs only when characters came into a valid field index; removals go straight to
    // rating.
    if (inserted && changed >= 0 && changed < kPinFieldCount) {
        int32_t mode = 0;
        api.QRGetSoftKeyBoardMode(&mode);
        const SecretBytes& entry = *entries[static_cast<std::size_t>(changed)];
        // Only numeric mode asks the library about the entry.
        const int32_t inputNumber = mode == 1 ? api.QRIsInputNumber(entry.c_str()) : 0;
        if (const char* refusal =
                softKeyboardRefusal(mode, inputNumber, softKeyboardInput, entry.isEmpty())) {
            // A refusal here returns with no rating set for any field.
            check.stoppedAt = changed;
            check.messageKey = refusal;
            return check;
        }
    }
    for (int i = 0; i < kPinFieldCount; ++i) {
        const auto field = static_cast<PinField>(i);
        const SecretBytes& entry = *entries[static_cast<std::size_t>(i)];
        // Both New and Confirm write the new-PIN rating, so whichever the loop rates later wins.
        std::optional<RatingText>& label =
            field == PinField::Old ? check.oldRating : check.newRating;
        if (entry.isEmpty()) {
            // The confirmation's label belongs to the new PIN until it has
            // a rating of its own.
            if (field != PinField::Confirm) {
                // An empty Old or New field gets a default RatingText instead of being left
                // without a value.
                label = RatingText{};
            }
            continue;
        }
        PinStrength strength = strengthOf(api.QRGetPWSGrade(entry.c_str(), kGradeScale));
        // The current PIN is not being chosen: refusing it as too easy would
        // keep a weak PIN (such as an initial one) in place. It rates weak.
        if (field == PinField::Old && strength == PinStrength::Unacceptable) {
            strength = PinStrength::Weak;
        }
        // Fields rated before the refused one keep their ratings; later ones get none.
        if (strength == PinStrength::Unacceptable) {
            check.stoppedAt = i;
            check.messageKey = "PY_ERROR_PWSGRADE";
            return check;
        }
        label = RatingText{ratingKey(field, strength)};
    }
    return check;
}

PinStatus pinStatus(PYRESULT retriesResult, int32_t retries, int32_t minPin, int32_t maxPin,
                    const QString& deviceName, const TextSource& texts) {
    const auto t = [&texts](const char* key) { return texts.text(kSection, key); };
    PinStatus status;
    // A known count of 0 also marks the PIN locked; with 3 retries the row is the retry caption
    // followed by 3.
    if (retriesResult == PY_OK) {
        status.attemptsLeft = compose("%s%s", {t("IDS_RETRYNUM"), QString::number(retries)});
        status.locked = retries == 0;
    } else if (retriesResult == PY_ERR_PIN_LOCKED) {
        status.locked = true;
    }
    if (status.locked) {
        status.lockedText =
            compose("%s %s %s", {t("IDS_USER_PIN_LOCKED"), deviceName, t("IDS_TO_CONTACTOR")});
    }
    // The upper bound shown is maxPin - 4 in 64 bits, the same bound pinLengthAllowed uses, so
    // minPin 6 and maxPin 20 read 6 to 16.
    status.allowedLength = compose(
        "%s %s %s %s %s", {t("IDS_PIN_LENGTH"), QString::number(minPin), t("IDS_PIN_LENGTH_TO"),
                           QString::number(int64_t{maxPin} - 4), t("IDS_PIN_LENGTH_UNIT")});
    return status;
}

PinChangeOutcome pinChangeOutcome(PYRESULT result, uint8_t attemptsLeft, const QString& deviceName,
                                  const TextSource& texts, bool tokenPresent) {
    const auto t = [&texts](const char* key) { return texts.text(kSection, key); };
    PinChangeOutcome outcome;
    switch (result) {
        // Success empties every field and sets writeTag.
        case PY_OK:
            outcome.notice = {t("IDS_CHANGE_USER_PIN_SUCCESS"), BoxIcon::None};
            outcome.emptyAll = true;
            outcome.writeTag = true;
            break;
        // Only the old-PIN field is emptied, and the attempts left are reported.
        case PY_ERR_WRONG_PIN:
            outcome.notice = {
                compose("%s\n%s%d%s", {t("IDS_USER_PIN_ERR"), t("IDS_RETRYNUM"),
                                       QString::number(attemptsLeft), t("IDS_RETRYNUMPROMPTING")}),
                BoxIcon::Warning};
            outcome.emptyOld = true;
            break;
        // A locked PIN empties no field.
        case PY_ERR_PIN_LOCKED:
            outcome.notice = {
                compose("%s %s %s", {t("IDS_USER_PIN_LOCKED"), deviceName, t("IDS_TO_CONTACTOR")}),
                BoxIcon::Warning};
            break;
        // The failure text depends on whether the caller still sees the token present.
        default:
            outcome.notice = {t(tokenPresent ? "IDS_CHANGE_USER_PIN_FAIL" : "IDS_TOKEN_REMOVED"),
                              BoxIcon::Warning};
            break;
    }
    return outcome;
}

}  // namespace pylon
