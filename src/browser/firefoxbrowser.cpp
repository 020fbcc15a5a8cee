#include "firefoxbrowser.h"

#include "browser/bidiconnection.h"
#include "browser/firefoxprofile.h"
#include "support/logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <sys/prctl.h>
#include <csignal>

namespace pylon {

namespace {

constexpr int kCloseWaitMs = 3000;
constexpr int kKillWaitMs = 1000;
constexpr int kLogPollMs = 50;

QString contextOf(const QJsonObject& result) {
    return result.value(QStringLiteral("context")).toString();
}

}  // namespace

FirefoxBrowser::FirefoxBrowser(BrowserSettings settings) : settings_(std::move(settings)) {}

FirefoxBrowser::~FirefoxBrowser() {
    stop();
}

bool FirefoxBrowser::running() const {
    return process_ && process_->state() == QProcess::Running && bidi_ && bidi_->isOpen();
}

qint64 FirefoxBrowser::processId() const {
    return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

uint16_t FirefoxBrowser::waitForAgentPort(const QString& logPath) {
    static const QRegularExpression listening(
        QStringLiteral("WebDriver BiDi listening on ws://(?:127\\.0\\.0\\.1|localhost):(\\d+)"));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
        QFile log(logPath);
        const QString said =
            log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.read(1024 * 1024)) : QString();
        const QRegularExpressionMatch match = listening.match(said);
        if (match.hasMatch()) {
            return uint16_t(match.captured(1).toUInt());
        }
        process_->waitForFinished(kLogPollMs);  // a pause that ends early if it dies
    }
    return 0;
}

bool FirefoxBrowser::start() {
    stop();
    if (!PrepareFirefoxProfile(settings_.profileDir)) {
        qCWarning(lcBrowser).noquote()
            << "cannot prepare the Firefox profile" << settings_.profileDir;
        return false;
    }
    // Its output goes to a file: a pipe nobody reads would stall it.
    const QString logPath = QDir(settings_.profileDir).filePath(QStringLiteral("pylon-output.log"));
    QStringList arguments{QStringLiteral("--profile"), settings_.profileDir,
                          QStringLiteral("--no-remote"), QStringLiteral("--remote-debugging-port"),
                          QStringLiteral("0")};
    arguments << settings_.arguments;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(settings_.program);
    process_->setArguments(arguments);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(logPath);
    process_->setChildProcessModifier([] {
        // The browser ends with the tool, also when the tool is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    process_->start();
    if (!process_->waitForStarted(kAnswerTimeoutMs)) {
        process_.reset();
        return false;
    }
    const uint16_t port = waitForAgentPort(logPath);
    bidi_ = std::make_unique<BidiConnection>();
    QString error;
    if (port == 0 || !bidi_->connectTo(port, kAnswerTimeoutMs) ||
        !bidi_->call(QStringLiteral("session.new"), {{"capabilities", QJsonObject()}},
                     kStartTimeoutMs, &error)) {
        // Another process may have taken the one session first: a browser
        // it could drive is never used.
        qCWarning(lcBrowser).noquote()
            << "Firefox" << settings_.program << "not used: no WebDriver BiDi session of our own"
            << (port == 0 ? QStringLiteral("(the remote agent never listened)") : error);
        bidi_.reset();  // no session to close it with: it is killed
        stop();
        return false;
    }
    const auto tree =
        bidi_->call(QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}}, kAnswerTimeoutMs);
    const QJsonArray contexts =
        tree ? tree->value(QStringLiteral("contexts")).toArray() : QJsonArray();
    if (contexts.size() == 1) {
        firstContext_ = contextOf(contexts.first().toObject());
    }
    qCInfo(lcBrowser).noquote() << "Firefox" << settings_.program << "driven over WebDriver BiDi";
    return true;
}

void FirefoxBrowser::stop() {
    firstContext_.clear();
    if (!process_) {
        bidi_.reset();
        return;
    }
    if (running()) {
        // The answer may never come: the browser is closing.
        bidi_->call(QStringLiteral("browser.close"), {}, kAnswerTimeoutMs);
        process_->waitForFinished(kCloseWaitMs);
    }
    bidi_.reset();
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(kKillWaitMs);
    }
    process_.reset();
}

void FirefoxBrowser::open(const QString& address) {
    if (!running() && !start()) {
        return;
    }
    QString context = std::exchange(firstContext_, QString());
    if (context.isEmpty()) {
        const auto created = bidi_->call(QStringLiteral("browsingContext.create"),
                                         {{"type", "window"}}, kAnswerTimeoutMs);
        if (!created) {
            return;
        }
        context = contextOf(*created);
    }
    // Answered once the navigation started, so the next address goes after.
    bidi_->call(QStringLiteral("browsingContext.navigate"),
                {{"context", context}, {"url", address}, {"wait", "none"}}, kAnswerTimeoutMs);
}

std::vector<BrowserPage> FirefoxBrowser::pages() {
    std::vector<BrowserPage> pages;
    if (!running()) {
        return pages;
    }
    const auto tree =
        bidi_->call(QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}}, kAnswerTimeoutMs);
    if (!tree) {
        return pages;
    }
    for (const QJsonValue& value : tree->value(QStringLiteral("contexts")).toArray()) {
        const QJsonObject context = value.toObject();
        pages.push_back({contextOf(context), context.value(QStringLiteral("url")).toString()});
    }
    return pages;
}

void FirefoxBrowser::closePage(const QString& id) {
    if (!running()) {
        return;
    }
    if (firstContext_ == id) {
        firstContext_.clear();
    }
    // Firefox ignores a close of its very last tab (BiDi leaves it
    // unspecified); closing the last window ends a user's Firefox too.
    if (const std::vector<BrowserPage> open = pages(); open.size() == 1 && open.front().id == id) {
        stop();
        return;
    }
    bidi_->call(QStringLiteral("browsingContext.close"), {{"context", id}}, kAnswerTimeoutMs);
}

void FirefoxBrowser::forgetSession() {
    if (!running()) {
        return;
    }
    // Cookies on disk too: the profile outlives the browser.
    bidi_->call(QStringLiteral("storage.deleteCookies"), {}, kAnswerTimeoutMs);
    if (pages().empty()) {
        // No protocol command drops TLS sessions or remembered client
        // certificates: ending the browser does.
        stop();
    }
}

}  // namespace pylon
