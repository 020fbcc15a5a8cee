#pragma once

#include "browser/browserlink.h"
#include "browser/browsersettings.h"

#include <QProcess>

#include <memory>

namespace pylon {

class DevToolsPipe;

// A Chromium-family browser that the tool starts itself, with a private
// profile and the DevTools protocol on a pipe only the tool holds. Opening
// starts it (the address after "--", so it can never be read as an option)
// or asks the running one for a new window; closing lists its page targets.
// The browser ends with the tool.
class ChromiumBrowser : public Browser {
public:
    explicit ChromiumBrowser(BrowserSettings settings);
    ~ChromiumBrowser() override;

    void open(const QString& address) override;
    std::vector<BrowserPage> pages() override;
    void closePage(const QString& id) override;
    void forgetSession() override;

    // The main process while it runs, else 0.
    qint64 processId() const;
    static constexpr int kAnswerTimeoutMs = 3000;

private:
    bool running() const;
    void start(const QString& address);
    void stop();

    BrowserSettings settings_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<DevToolsPipe> pipe_;
};

// The browser the settings name: Chromium-family browsers driven over the
// pipe, any other program as a launcher, the desktop opener without one.
std::unique_ptr<Browser> makeBrowser(const BrowserSettings& settings);

}  // namespace pylon
