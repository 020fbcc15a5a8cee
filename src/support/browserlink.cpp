/*
 * Turns entries of the URL list file into browser actions through the Browser interface. It opens
 * every entry, or the request address alone, each in its own window, and closes pages whose
 * address matches an entry. The SSL-state step and the process-watch step have empty bodies here.
 */
#include "browserlink.h"

namespace pylon {

void ClearSslState() {}

void OpenInBrowser(Browser& browser, const QString& address) {
    browser.open(address);
}

void OpenUrlList(const QString& urlSetPath, Browser& browser) {
    for (const QString& address : ReadUrlList(urlSetPath)) {
        OpenInBrowser(browser, address);
    }
}

void OpenRequestAddress(const QString& urlSetPath, Browser& browser) {
    const QString address = ReadRequestAddress(urlSetPath);
    if (!address.isEmpty()) {
        OpenInBrowser(browser, address);
    }
}

int CloseListedBrowserWindows(const QString& urlSetPath, Browser& browser) {
    const QStringList entries = ReadUrlList(urlSetPath);
    if (entries.isEmpty()) {
        return 0;
    }
    // Matches are collected in the browser's listing order and closed only after the scan. Once
    // kMaxClosedPages ids are held, further matches are ignored, so the return value never exceeds
    // it.
    std::vector<QString> found;
    for (const BrowserPage& page : browser.pages()) {
        if (int(found.size()) < kMaxClosedPages && UrlListContains(entries, page.url)) {
            found.push_back(page.id);
        }
    }
    for (const QString& id : found) {
        browser.closePage(id);
    }
    return int(found.size());
}

void WatchBrowserProcesses(const TokenBinding&, ReaderList&, const std::function<void()>&) {}

}  // namespace pylon
