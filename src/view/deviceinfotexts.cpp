/*
 * Turns token state and library results into the device page's texts without touching any widget.
 * Each function picks a case by flags, size, model number or result code. It then builds the text
 * with compose, from keys in the DeviceInfoPage section or from texts the caller kept. None holds
 * state, so calls may come in any order.
 */
#include "deviceinfotexts.h"

#include "support/textsource.h"
#include "view/currenttoken.h"

namespace pylon {
namespace {

constexpr const char* kSection = "DeviceInfoPage";
constexpr qsizetype kLongestCardIdentifier = 62;

}  // namespace

LabelRow labelRowFor(uint32_t appFlags, const QString& label, const KeptTexts& kept,
                     const QString& defaultCaption) {
    // Matches are exact. Any other value, even kFlagsUnknown with application bits added, shows
    // the label and allows changing it.
    switch (appFlags) {
        case 0:
            return {kept.OtherAppText, {}, false};
        case CurrentToken::kFlagsUnknown:
            return {kept.RefreshText, {}, false};
        case CurrentToken::kFlagsContactFirst:
            return {kept.ContactFirstText, {}, false};
        default:
            return {defaultCaption, label, true};
    }
}

QString serialTextFor(const QByteArray& cardIdentifier, const QString& serialNumber) {
    // An empty identifier, or one of 63 bytes or more, falls back to the serial; a 62-byte
    // identifier is shown, a 63-byte one is not.
    if (!cardIdentifier.isEmpty() && cardIdentifier.size() <= kLongestCardIdentifier) {
        return QString::fromUtf8(cardIdentifier);
    }
    return serialNumber;
}

QString sizeTextFor(uint32_t size, const QString& byteWord) {
    // A size of zero gives no text at all, rather than a zero with the unit.
    if (size == 0) {
        return {};
    }
    // Tokens of 2 GiB and more exist; a signed print would show them negative.
    return compose("%d %s", {QString::number(size), byteWord});
}

QString modelTextFor(int32_t deviceType, const QString& deviceName, const TextSource& texts) {
    // Models 1 and 2 put the configured device name first; numbers outside 1 to 4 give an empty
    // row.
    switch (deviceType) {
        case 1:
            return compose("%s%s", {deviceName, texts.text(kSection, "IDS_QUILLON1000_TYPE")});
        case 2:
            return compose("%s%s", {deviceName, texts.text(kSection, "IDS_QUILLON2000_TYPE")});
        case 3:
            // This model carries the maker's word, whatever the configured name.
            return compose(
                "%s%s", {QStringLiteral("Quillon"), texts.text(kSection, "IDS_QUILLON3000_TYPE")});
        case CurrentToken::kTypeUnknown:
            return compose("%s", {texts.text(kSection, "IDS_UNKNOW_TYPE")});
        default:
            return {};
    }
}

Notice labelWriteNotice(PYRESULT result, uint8_t attemptsLeft, const QString& deviceName,
                        const TextSource& texts) {
    const auto t = [&texts](const char* key) { return texts.text(kSection, key); };
    // A wrong PIN reports the attempts left, a locked PIN names the device, and any other failure
    // reads as a failed rename.
    switch (result) {
        case PY_OK:
            return {compose("%s %s %s %s",
                            {t("IDS_REVISE"), deviceName, t("IDS_NAME"), t("IDS_SUCCESS")}),
                    BoxIcon::None};
        case PY_ERR_WRONG_PIN:
            return {compose("%s\n%s%d", {t("IDS_USER_PIN_ERR"), t("IDS_RETRYNUM"),
                                         QString::number(attemptsLeft)}),
                    BoxIcon::Warning};
        case PY_ERR_PIN_LOCKED:
            return {compose("%s %s %s", {t("IDS_USER_PIN_ERR"), deviceName, t("IDS_TO_CONTACTOR")}),
                    BoxIcon::Warning};
        default:
            return {
                compose("%s %s %s %s", {t("IDS_REVISE"), deviceName, t("IDS_NAME"), t("IDS_FAIL")}),
                BoxIcon::Warning};
    }
}

}  // namespace pylon
