/*
 * Turns the frame's browser requests into jobs on a BrowserThread made at the first post, and runs
 * the process watch behind the browser-closed prompt. Jobs capture the URL list path by value and
 * use nothing else of this object. tokensChanged creates and arms the watch only while
 * BrowserWatchCanHaveEffect holds. Each change in the process count runs one look of
 * WatchBrowserProcesses, then checks again whether the watch is still needed.
 */
#include "browsercontrol.h"

#include "browser/browserprocesses.h"
#include "browser/browserprocesswatch.h"
#include "browser/browserthread.h"
#include "browser/chromiumbrowser.h"
#include "support/logging.h"

#include <unistd.h>

namespace pylon {

BrowserControl::BrowserControl(const TokenBinding& api, ReaderList& readers, QString urlSetPath,
                               std::shared_ptr<BrowserChoice> choice, Hooks hooks, QObject* parent)
    : QObject(parent),
      api_(api),
      readers_(readers),
      urlSetPath_(std::move(urlSetPath)),
      choice_(std::move(choice)),
      hooks_(std::move(hooks)) {}

// The thread goes first: its jobs end before the watch and the settings.
BrowserControl::~BrowserControl() {
    thread_.reset();
}

const BrowserSettings& BrowserControl::settings() {
    return choice_->settings();
}

void BrowserControl::post(std::function<void(Browser&)> job, bool opens) {
    // opens is true only for jobs that open pages, so closing or forgetting never brings up the
    // root warning.
    if (opens && !rootRefusalShown_ && settings().refusedAsRoot(::geteuid())) {
        // Said once a run; the sandbox stays the user's decision.
        rootRefusalShown_ = true;
        qCWarning(lcBrowser) << "running as root: Chromium will refuse to start without "
                                "--no-sandbox in [Browser] Arguments";
        if (hooks_.refusedAsRoot) {
            hooks_.refusedAsRoot();
        }
    }
    if (!thread_) {
        // The settings are copied into the factory, so the browser is made from the values read at
        // that moment.
        thread_ = std::make_unique<BrowserThread>(
            [settings = settings()] { return makeBrowser(settings); });
    }
    thread_->post(std::move(job));
}

void BrowserControl::openList() {
    post([path = urlSetPath_](Browser& browser) { OpenUrlList(path, browser); }, true);
}

void BrowserControl::openRequestAddress() {
    post([path = urlSetPath_](Browser& browser) { OpenRequestAddress(path, browser); }, true);
}

void BrowserControl::closeListedPages() {
    post(
        [path = urlSetPath_](Browser& browser) {
            CloseListedBrowserWindows(path, browser);
            browser.forgetSession();
        },
        false);
}

void BrowserControl::forgetSession() {
    // Without a thread no browser was ever made, so there is nothing to forget and none is
    // started.
    if (thread_) {
        post([](Browser& browser) { browser.forgetSession(); }, false);
    }
}

// The watch of TIMER_BROWSER_WATCH, woken by process exits instead of a
// 10 ms timer; it runs only while a drop could show the prompt.
void BrowserControl::countChanged() {
    WatchBrowserProcesses(api_, readers_, watchState_, watch_->count(), urlSetPath_, [this] {
        if (hooks_.browserClosed) {
            hooks_.browserClosed();
        }
    });
    tokensChanged();
}

void BrowserControl::tokensChanged() {
    if (stopped_) {
        return;
    }
    const bool wanted = BrowserWatchCanHaveEffect(api_, readers_, watchState_);
    if (!watch_) {
        if (!wanted) {
            return;
        }
        watch_ = new BrowserProcessWatch(
            BrowserExecutableNames(settings().program), [this] { countChanged(); }, this);
    }
    const bool wasActive = watch_->isActive();
    watch_->setActive(wanted);
    // The mark is reset to the current count only on a switch from idle to active, so a drop is
    // measured against the count when watching began.
    if (!wasActive && watch_->isActive()) {
        watchState_.BrowserCountMark = watch_->count();  // the baseline
    }
}

void BrowserControl::stopWatching() {
    stopped_ = true;
    if (watch_) {
        watch_->setActive(false);
    }
}

}  // namespace pylon
