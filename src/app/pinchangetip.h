#pragma once

#include "token/tokenapi.h"

#include <QByteArray>

class TokenBinding;
struct CurrentToken;
namespace pylon {
class MessageBoxes;
class TextSource;
}  // namespace pylon

namespace pylon {

struct PinChangeTip {
    PYRESULT result = PY_OK;  // 0, or the failed flag-file creation's code
    bool reminded = false;    // the reminder was shown: bring up the PIN page
};

// Reminds the user to change a PIN that was never changed. A token with
// application flags exactly 1 carries a PIN-change flag file; a missing file
// is created, and anything but the byte 1 or "1" in it gets the reminder.
// Stores the token's flags (or the failure value) in token.AppFlags.
PinChangeTip CheckPinChangeTip(const TokenBinding& api, const TextSource& texts,
                               const MessageBoxes& boxes, CurrentToken& token,
                               const QByteArray& reader);

}  // namespace pylon
