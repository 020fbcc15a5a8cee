/*
 * Reads the browser settings lazily and at most once, and prepares the Firefox profile at most
 * once. Each step has its own once_flag, so concurrent callers wait for the first.
 */
#include "browserchoice.h"

#include "browser/firefoxprofile.h"
#include "support/logging.h"

namespace pylon {

BrowserChoice::BrowserChoice(QString appIniPath) : appIniPath_(std::move(appIniPath)) {}

const BrowserSettings& BrowserChoice::settings() {
    std::call_once(read_, [this] { settings_ = BrowserSettings::fromIni(appIniPath_); });
    return settings_;
}

void BrowserChoice::prepareForRegistration() {
    std::call_once(prepared_, [this] {
        const BrowserSettings& chosen = settings();
        if (chosen.kind() == BrowserKind::Firefox && !PrepareFirefoxProfile(chosen.profileDir)) {
            qCWarning(lcBrowser) << "cannot prepare the Firefox profile" << chosen.profileDir;
        }
    });
}

}  // namespace pylon
