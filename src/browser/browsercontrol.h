#pragma once

#include "browser/browserchoice.h"
#include "browser/browserlink.h"
#include "browser/browsersettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TokenBinding;

namespace pylon {

class BrowserProcessWatch;
class BrowserThread;
class ReaderList;

// What the frame asks of the browser: open the list (or the request
// address), close the listed pages, and whether a browser ended while a
// token is in. The browser itself lives on its own thread, made on first
// use; the settings (and with them the choice of browser) are read then, or
// before a token's registration, so a start-up without a token pays nothing
// for them.
class BrowserControl : public QObject {
public:
    struct Hooks {
        // Before the first opening when Chromium would refuse to run as root.
        std::function<void()> refusedAsRoot;
        // The browser-closed prompt (shown at most once a run).
        std::function<void()> browserClosed;
    };

    BrowserControl(const TokenBinding& api, ReaderList& readers, QString urlSetPath,
                   std::shared_ptr<BrowserChoice> choice, Hooks hooks, QObject* parent = nullptr);
    ~BrowserControl() override;

    void openList();
    void openRequestAddress();
    // Closes the listed pages, then lets the browser forget what the
    // removed token's certificate won (see Browser::forgetSession).
    void closeListedPages();
    // A removal with no pages to close: only the forgetting, and only for a
    // browser already in use (none is started for it).
    void forgetSession();

    // After the tokens changed: the watch runs only while a drop of the
    // browser count could show the prompt.
    void tokensChanged();
    // The tool is ending: no more watching.
    void stopWatching();

    const BrowserSettings& settings();

private:
    void post(std::function<void(Browser&)> job, bool opens);
    void countChanged();

    const TokenBinding& api_;
    ReaderList& readers_;
    QString urlSetPath_;
    std::shared_ptr<BrowserChoice> choice_;
    Hooks hooks_;
    std::unique_ptr<BrowserThread> thread_;
    BrowserProcessWatch* watch_ = nullptr;  // a child, made when first needed
    BrowserWatchState watchState_;
    bool stopped_ = false;
    bool rootRefusalShown_ = false;
};

}  // namespace pylon
