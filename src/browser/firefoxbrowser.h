#pragma once

#include "browser/browserlink.h"
#include "browser/browsersettings.h"

#include <QProcess>

#include <memory>

namespace pylon {

class BidiConnection;

// A Firefox the tool starts itself, with a private profile and the remote
// agent on a loopback port Firefox picks. The agent has no authentication
// and allows one WebDriver BiDi session: the tool takes it as soon as the
// agent listens and holds it for the browser's life, and ends a Firefox
// whose session it did not get. Opening creates a window and navigates it
// (the first one reuses the window Firefox starts with); closing lists the
// top-level contexts. The browser ends with the tool.
class FirefoxBrowser : public Browser {
public:
    explicit FirefoxBrowser(BrowserSettings settings);
    ~FirefoxBrowser() override;

    void open(const QString& address) override;
    std::vector<BrowserPage> pages() override;
    void closePage(const QString& id) override;
    void forgetSession() override;

    qint64 processId() const;
    // A new window on a loaded machine takes seconds.
    static constexpr int kAnswerTimeoutMs = 10000;
    // A first start takes seconds: the session is answered once the browser
    // is up.
    static constexpr int kStartTimeoutMs = 30000;

private:
    bool running() const;
    bool start();
    // The agent's port from Firefox's output; 0 when it never said.
    uint16_t waitForAgentPort(const QString& logPath);
    void stop();

    BrowserSettings settings_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<BidiConnection> bidi_;
    QString firstContext_;  // the window Firefox started with, until used
};

}  // namespace pylon
