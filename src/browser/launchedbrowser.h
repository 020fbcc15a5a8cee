#pragma once

#include "browser/browserlink.h"
#include "browser/browsersettings.h"

namespace pylon {

// A browser the tool cannot talk to: each address is handed to a program
// that takes options of its own, so an address starting with "-" is refused
// (logged), never passed. Nothing can be listed or closed.

// Any configured program that is neither Chromium-family nor Firefox: its
// own arguments, then the address, one run per address.
class LaunchedBrowser : public Browser {
public:
    explicit LaunchedBrowser(BrowserSettings settings);

    void open(const QString& address) override;
    std::vector<BrowserPage> pages() override;
    void closePage(const QString&) override {}

    // What one address runs the program with.
    QStringList argumentsFor(const QString& address) const;

private:
    BrowserSettings settings_;
    bool closingExplained_ = false;
};

// Without a browser the tool can drive: addresses go to the desktop's
// opener (xdg-open).
class DesktopOpener : public Browser {
public:
    void open(const QString& address) override;
    std::vector<BrowserPage> pages() override;
    void closePage(const QString&) override {}

private:
    bool closingExplained_ = false;
};

}  // namespace pylon
