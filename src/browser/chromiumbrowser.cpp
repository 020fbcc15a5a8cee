/*
 * Starts a Chromium-family browser with a private profile and the DevTools pipe on descriptors 3
 * and 4, then drives it with protocol commands over that pipe. open reuses the running browser
 * when a command gets through and otherwise restarts it, stop asks it to close before killing it,
 * and makeBrowser picks this or another Browser by the settings' kind.
 */
#include "chromiumbrowser.h"

#include "browser/devtoolspipe.h"
#include "browser/firefoxbrowser.h"
#include "browser/launchedbrowser.h"
#include "support/logging.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

namespace pylon {

namespace {

// The tool may be exiting: a short grace for the browser's own close, then
// a kill.
constexpr int kCloseWaitMs = 1500;
constexpr int kKillWaitMs = 1000;

}  // namespace

ChromiumBrowser::ChromiumBrowser(BrowserSettings settings) : settings_(std::move(settings)) {}

ChromiumBrowser::~ChromiumBrowser() {
    stop();
}

bool ChromiumBrowser::running() const {
    // A running process whose pipe is no longer open counts as not running, so open() goes through
    // start(), whose stop() ends the old process first.
    return process_ && process_->state() == QProcess::Running && pipe_ && pipe_->isOpen();
}

qint64 ChromiumBrowser::processId() const {
    return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

void ChromiumBrowser::start(const QString& address) {
    stop();
    auto pipe = std::make_unique<DevToolsPipe>();
    // Without a pipe or a profile folder nothing starts and the browser stays stopped; once made,
    // the profile is limited to its owner.
    if (!pipe->isOpen() || !QDir().mkpath(settings_.profileDir)) {
        return;
    }
    QFile::setPermissions(settings_.profileDir,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList arguments{QStringLiteral("--user-data-dir=") + settings_.profileDir,
                          QStringLiteral("--remote-debugging-pipe"),
                          QStringLiteral("--no-default-browser-check")};
    arguments << settings_.arguments << QStringLiteral("--") << address;

    auto process = std::make_unique<QProcess>();
    process->setProgram(settings_.program);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const int end = pipe->childEnd();
    process->setChildProcessModifier([end] {
        // In the child between fork and exec: only async-signal-safe calls.
        // The browser ends with the tool, also when the tool is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // dup2 clears close-on-exec on the copies; the original stays marked.
        if (end == 3 || end == 4) {
            // Chromium's --remote-debugging-pipe reads commands on descriptor 3 and answers on 4.
            // When the child end already is 3 or 4, one dup2 would copy it onto itself and keep
            // its close-on-exec mark, closing it at exec; a copy at 5 or above first makes both
            // real copies.
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 5);
            ::dup2(moved, 3);
            ::dup2(moved, 4);
        } else {
            ::dup2(end, 3);
            ::dup2(end, 4);
        }
    });
    process->start();
    // The parent's copy of the child end goes now, so the browser's exit leaves the socket with no
    // other writer and a read sees end of stream.
    pipe->closeChildEnd();
    if (!process->waitForStarted(kAnswerTimeoutMs)) {
        return;
    }
    process_ = std::move(process);
    pipe_ = std::move(pipe);
}

void ChromiumBrowser::stop() {
    if (!process_) {
        return;
    }
    // At worst this waits 1.5 s for the browser's own close plus 1 s after the kill.
    if (running() && pipe_->send(QStringLiteral("Browser.close"))) {
        process_->waitForFinished(kCloseWaitMs);
    }
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(kKillWaitMs);
    }
    pipe_.reset();
    process_.reset();
}

void ChromiumBrowser::open(const QString& address) {
    // When the command cannot be written, start() replaces the browser and opens address in the
    // fresh one.
    if (running() && pipe_->send(QStringLiteral("Target.createTarget"),
                                 {{"url", address}, {"newWindow", true}})) {
        return;
    }
    start(address);
}

std::vector<BrowserPage> ChromiumBrowser::pages() {
    std::vector<BrowserPage> pages;
    if (!running()) {
        return pages;
    }
    const auto result = pipe_->call(QStringLiteral("Target.getTargets"), {}, kAnswerTimeoutMs);
    if (!result) {
        return pages;
    }
    for (const QJsonValue& value : result->value(QStringLiteral("targetInfos")).toArray()) {
        const QJsonObject target = value.toObject();
        // Other target types, such as service workers, are left out.
        if (target.value(QStringLiteral("type")).toString() == QLatin1String("page")) {
            pages.push_back({target.value(QStringLiteral("targetId")).toString(),
                             target.value(QStringLiteral("url")).toString()});
        }
    }
    return pages;
}

void ChromiumBrowser::closePage(const QString& id) {
    if (running()) {
        pipe_->send(QStringLiteral("Target.closeTarget"), {{"targetId", id}});
    }
}

void ChromiumBrowser::forgetSession() {
    if (!running()) {
        return;
    }
    // Cookies on disk too: the profile outlives the browser.
    pipe_->call(QStringLiteral("Storage.clearCookies"), {}, kAnswerTimeoutMs);
    // pages() waits for a second answer, and a failed call also yields an empty list, which ends
    // the browser too.
    if (pages().empty()) {
        // No command drops TLS sessions or remembered client certificates:
        // ending the browser does.
        stop();
    }
}

std::unique_ptr<Browser> makeBrowser(const BrowserSettings& settings) {
    switch (settings.kind()) {
        case BrowserKind::None:
            return std::make_unique<DesktopOpener>();
        case BrowserKind::Chromium:
            return std::make_unique<ChromiumBrowser>(settings);
        case BrowserKind::Firefox:
            return std::make_unique<FirefoxBrowser>(settings);
        case BrowserKind::Other:
            // Other breaks out of the switch to reach the log and the launcher below.
            break;
    }
    qCInfo(lcBrowser).noquote() << settings.program
                                << "is not a browser we can drive: it only opens addresses";
    return std::make_unique<LaunchedBrowser>(settings);
}

}  // namespace pylon
