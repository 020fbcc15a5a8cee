#pragma once

#include "browser/browsersettings.h"

#include <QString>

#include <mutex>

namespace pylon {

// The browser settings, read once by whichever thread needs them first: the
// frame when it opens a page, the token worker before a registration.
class BrowserChoice {
public:
    explicit BrowserChoice(QString appIniPath);

    const BrowserSettings& settings();
    // Before a token's certificates are registered for the browsers: when
    // the driven browser is Firefox its private profile is made now, so the
    // registration lists the module there and Firefox has it from its first
    // start. Safe from any thread.
    void prepareForRegistration();

private:
    const QString appIniPath_;
    std::once_flag read_;
    BrowserSettings settings_;
    std::once_flag prepared_;
};

}  // namespace pylon
