#pragma once

#include "keyboard/softkeyboardstate.h"
#include "platform/messageboxes.h"
#include "support/textsource.h"
#include "view/currenttoken.h"
#include "view/startupvalues.h"

class TokenBinding;

// The process-wide records, owned by the application and passed to every
// window, so tests can build a window against their own binding and boxes.
struct AppContext {
    explicit AppContext(const TokenBinding& binding) : api(binding), texts(binding) {}

    const TokenBinding& api;
    pylon::TextSource texts;
    pylon::MessageBoxes boxes;
    StartupValues values;
    CurrentToken token;
    KeptTexts kept;
    SoftKeyboardState keyboard;
    // The frame's outer size, recorded once the view has built its sheet;
    // the frame keeps it fixed.
    int FrameWidth = 0;
    int FrameHeight = 0;
};
