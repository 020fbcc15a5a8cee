#pragma once

#include "support/urlset.h"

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
};

// No system-wide SSL session cache exists here; the step has nothing to do.
void ClearSslState();

void OpenInBrowser(Browser& browser, const QString& address);
// Every non-empty entry in index order, each opened on its own.
void OpenUrlList(const QString& urlSetPath, Browser& browser);
void OpenRequestAddress(const QString& urlSetPath, Browser& browser);
// Closes the pages whose address contains an entry (ignoring case): at most
// kMaxClosedPages, after all pages were examined, in the order found.
// Returns how many were asked to close.
int CloseListedBrowserWindows(const QString& urlSetPath, Browser& browser);
inline constexpr int kMaxClosedPages = 100;

// One tick of the browser watch; prompt shows the "browser closed" box.
void WatchBrowserProcesses(const TokenBinding& api, ReaderList& readers,
                           const std::function<void()>& prompt);

}  // namespace pylon
