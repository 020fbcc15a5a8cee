/*
 * Reads the token's application flags and, when they are exactly 1, reads the PIN-change tag to
 * decide on a system-modal reminder. A missing tag file is created first and still leads to the
 * reminder. If creation fails, an error box is shown and its code is returned. Both ways out of
 * the flag read set token.AppFlags.
 */
#include "pinchangetip.h"

#include "platform/messageboxes.h"
#include "support/pinchangetag.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/currenttoken.h"

namespace pylon {

namespace {
constexpr const char* kSection = "MainFrm";
constexpr uint32_t kFlagFileSize = 260;
}  // namespace

PinChangeTip CheckPinChangeTip(const TokenBinding& api, const TextSource& texts,
                               const MessageBoxes& boxes, CurrentToken& token,
                               const QByteArray& reader) {
    uint32_t flags = 0;
    if (api.QC_GetHWApp(0, reader.constData(), &flags) != PY_OK) {
        token.AppFlags = CurrentToken::kFlagsUnknown;
        // A failed flag read gives the default {PY_OK, false}, so it is not reported as an error.
        return {};
    }
    token.AppFlags = flags;
    if (flags != 1) {
        return {};
    }

    const uint32_t outcome = readPinChangeTagOutcome(api, reader);

    if (outcome == PY_ERR_FILE_MISSING) {
        const PYRESULT created = api.QC_CreateFile(0, reader.constData(), 0, 0, 0, kFlagFileSize);
        if (created != PY_OK) {
            boxes.show(nullptr, texts.text(kSection, "IDS_PINTAG_EFFILE"), BoxIcon::Error);
            // Returned with reminded false, so the caller brings up no PIN page.
            return {created, false};
        }
    } else if (pinChangeTagSaysChanged(outcome)) {
        return {};
    }

    BoxRequest reminder;
    reminder.caption = texts.text(kSection, "IDS_MSGBOX_TITLE");
    reminder.text = texts.text(kSection, "IDS_CHANGEPIN_TIPS");
    reminder.icon = BoxIcon::Information;
    reminder.systemModal = true;
    boxes.show(std::move(reminder));
    return {PY_OK, true};
}

}  // namespace pylon
