#pragma once

#include "browser/urlset.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class TokenBinding;

namespace pylon {

class ReaderList;

// Ties token events to the browser through the URL list file (urlset.h).

// One page (tab or window) the browser shows.
struct BrowserPage {
    QString id;
    QString url;
};

// The browser the addresses go to. Implementations never throw and bound
// every wait, so a browser that hangs or dies cannot hold up the tool.
class Browser {
public:
    virtual ~Browser() = default;
    // Opens the address in a new window; the address is never a browser option.
    virtual void open(const QString& address) = 0;
    // The pages in the order the browser lists them; empty when they cannot
    // be listed.
    virtual std::vector<BrowserPage> pages() = 0;
    virtual void closePage(const QString& id) = 0;
    // After a removal's closing: the browser forgets the TLS sessions,
    // client-certificate choices and cookies the removed token's certificate
    // won. Nothing to do for a browser the tool cannot talk to.
    virtual void forgetSession() {}
};

// True for an address a program taking options would read as one (it
// starts with "-"). Such an address is never passed to one.
bool IsOptionLike(const QString& address);

void OpenInBrowser(Browser& browser, const QString& address);
// Every non-empty entry in index order, each opened on its own.
void OpenUrlList(const QString& urlSetPath, Browser& browser);
void OpenRequestAddress(const QString& urlSetPath, Browser& browser);
// Closes the pages whose address contains an entry (ignoring case): at most
// kMaxClosedPages, after all pages were examined, in the order found.
// Returns how many were asked to close.
int CloseListedBrowserWindows(const QString& urlSetPath, Browser& browser);
inline constexpr int kMaxClosedPages = 100;

// What the browser watch remembers for the whole run.
struct BrowserWatchState {
    uint32_t BrowserCountMark = 0;  // highest browser count since the last drop
    bool BrowserPromptShown = false;
};

// One look of the browser watch, given the browser process count now: on a
// drop below the mark, the first usable token (PY_DEVSTATE_PRESENT) decides the one
// prompt of the run, which shows only when "Prompt" is set at that moment.
// Returns true when the prompt was shown.
bool WatchBrowserProcesses(const TokenBinding& api, ReaderList& readers, BrowserWatchState& state,
                           uint32_t browserCount, const QString& urlSetPath,
                           const std::function<void()>& prompt);

// Whether a drop could still do anything: the prompt not yet decided and a
// usable token present (the reader list is refilled to find out).
bool BrowserWatchCanHaveEffect(const TokenBinding& api, ReaderList& readers,
                               const BrowserWatchState& state);

}  // namespace pylon
