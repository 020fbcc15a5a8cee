/*
 * Applies the URL list file's entries to a Browser and keeps the browser watch's state. Opening
 * and closing read the list afresh on every call. The watch functions refill the reader list from
 * the token binding before they look at device states.
 */
#include "browserlink.h"

#include "support/readerlist.h"
#include "token/tokenbinding.h"

#include <algorithm>

namespace pylon {

bool IsOptionLike(const QString& address) {
    return address.startsWith(QLatin1Char('-'));
}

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
    std::vector<QString> found;
    for (const BrowserPage& page : browser.pages()) {
        // The cap only stops collecting: with 150 matching pages, the first 100 in listed order
        // are closed.
        if (int(found.size()) < kMaxClosedPages && UrlListContains(entries, page.url)) {
            found.push_back(page.id);
        }
    }
    for (const QString& id : found) {
        browser.closePage(id);
    }
    return int(found.size());
}

bool WatchBrowserProcesses(const TokenBinding& api, ReaderList& readers, BrowserWatchState& state,
                           uint32_t browserCount, const QString& urlSetPath,
                           const std::function<void()>& prompt) {
    // Example: with mark 3, a count of 4 raises the mark to 4 and returns. A later count of 2 is
    // below the mark, so the mark drops to 2 and the readers are checked. A rise to 3 after that
    // raises the mark again with no check.
    state.BrowserCountMark = std::max(state.BrowserCountMark, browserCount);
    if (state.BrowserCountMark <= browserCount) {
        return false;
    }
    state.BrowserCountMark = browserCount;
    if (readers.refill(api) != PY_OK) {
        return false;
    }
    bool shown = false;
    for (const QByteArray& reader : readers.names()) {
        uint32_t deviceState = 0;
        if (api.QLGetDevState(reader.constData(), &deviceState) != PY_OK) {
            // A failed state query ends the look early and returns whatever prompt result was
            // reached so far.
            return shown;
        }
        if (deviceState == PY_DEVSTATE_PRESENT && !state.BrowserPromptShown) {
            // Set first: while the box is open, further drops come back here.
            state.BrowserPromptShown = true;
            if (ReadIeClosedPrompt(urlSetPath) == 1) {
                prompt();
                shown = true;
            }
        }
    }
    return shown;
}

bool BrowserWatchCanHaveEffect(const TokenBinding& api, ReaderList& readers,
                               const BrowserWatchState& state) {
    // Once the prompt has been decided no drop can matter, so that is tested before the reader
    // list is refilled.
    if (state.BrowserPromptShown || readers.refill(api) != PY_OK) {
        return false;
    }
    for (const QByteArray& reader : readers.names()) {
        if (api.hasUsableToken(reader)) {
            return true;
        }
    }
    return false;
}

}  // namespace pylon
