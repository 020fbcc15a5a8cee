/*
 * Exercises the browser layer from the outside: the URL-list helpers against a recording Browser,
 * ChromiumBrowser against this same test binary relaunched as a fake browser on its pipe, other
 * launchers against a logging shell script, the BrowserThread's effect on the event loop, the
 * browser-closed prompt and the settings. The fake is steered by the environment variables that
 * fakeSettings sets, and it writes a log file that logLines reads back. init clears that log and
 * the URL set before every test, so a test only ever sees its own runs. Tests that wait on the
 * fake or on detached programs poll the log with QTRY timeouts, because those processes run
 * alongside the test.
 */
#include "browser/browserlink.h"
#include "browser/browsersettings.h"
#include "browser/browserthread.h"
#include "browser/chromiumbrowser.h"
#include "browser/launchedbrowser.h"
#include "fakebrowser.h"
#include "loopbacknetwork.h"
#include "loopbackwebserver.h"
#include "support/readerlist.h"
#include "tokensimfixture.h"
#include "virtualbinding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

namespace {

// Options for the real Chromium run. They include --no-sandbox, which the root test below shows
// keeps a Chromium program allowed when run as root.
const QStringList kHeadlessArguments{"--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-quic",
                                     "--no-first-run"};

// Records what the link asks of a browser, in order.
class RecordingBrowser : public pylon::Browser {
public:
    // What pages() hands back; tests fill it before calling the code under test.
    std::vector<pylon::BrowserPage> shown;
    // Each request as one line ("open <address>", "pages", "close <id>"), so a test can compare
    // the exact sequence and order in one QCOMPARE.
    QStringList calls;

    void open(const QString& address) override { calls << "open " + address; }
    std::vector<pylon::BrowserPage> pages() override {
        calls << QStringLiteral("pages");
        return shown;
    }
    void closePage(const QString& id) override { calls << "close " + id; }
};

// Truncates, so a rewrite replaces the old content. A failed open fails the test, but QVERIFY
// inside this helper returns only from the helper, not from the caller.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A program that only logs its arguments, one run per "run" line.
void writeLoggingProgram(const QString& path, const QString& log) {
    // Appends "run", then one "arg" line per argument, so the log shows how the argument list was
    // split: "two words" arriving as one argument gives one line. The log path is put into the
    // script between single quotes.
    writeFile(path, "#!/bin/sh\necho run >> '" + log.toUtf8() +
                        "'\nfor a in \"$@\"; do echo \"arg $a\" >> '" + log.toUtf8() + "'; done\n");
    // Owner-only execute permission is enough for the PATH lookup in the launcher test to run it.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Notes the longest gap between ticks of a short timer on this thread: how
// long the event loop was held up.
class EventLoopProbe {
public:
    // Every 10 ms tick stores the time since the previous tick and keeps the largest. A loop
    // blocked for 3 s therefore shows a gap of about 3000 ms; an idle loop shows gaps close to 10
    // ms.
    EventLoopProbe() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(10);
    }
    qint64 longestGapMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

}  // namespace

// One temporary directory serves every test in the object's life; urlSet_ and log_ are paths
// inside it and are reset by init.
class TestBrowser : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString urlSet_;
    QString log_;

    // A missing log gives no lines. Splitting skips empty parts, so the trailing newline of the
    // last line adds no empty entry.
    QStringList logLines() const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The program is this test binary, which main turns into the fake when FAKE_BROWSER_LOG is
    // set. "two words" checks that an argument with a space stays whole. With no targets given,
    // the fake's list is the empty JSON array.
    pylon::BrowserSettings fakeSettings(const QByteArray& mode, const QJsonArray& targets = {}) {
        qputenv("FAKE_BROWSER_MODE", mode);
        qputenv("FAKE_BROWSER_TARGETS", QJsonDocument(targets).toJson(QJsonDocument::Compact));
        pylon::BrowserSettings settings;
        settings.program = QCoreApplication::applicationFilePath();
        settings.arguments = QStringList{"--extra", "two words"};
        settings.profileDir = dir_.filePath(QStringLiteral("profile"));
        return settings;
    }

private Q_SLOTS:
    // Runs before each test function and each data row. It removes the previous run's list and
    // log, so an old log line can never satisfy a QTRY wait.
    void init() {
        urlSet_ = dir_.filePath(QStringLiteral("URLSet.ini"));
        log_ = dir_.filePath(QStringLiteral("browser.log"));
        QFile::remove(urlSet_);
        QFile::remove(log_);
        qputenv("FAKE_BROWSER_LOG", log_.toUtf8());
    }

    // ---- what the link asks of the browser ----

    void opensTheListInIndexOrderSkippingEmpty() {
        // Of TotalNum=3 entries, the empty URL1 is skipped, and URL2 "-x" is still handed to open
        // as it stands; keeping it out of option position is the browser's job.
        writeFile(urlSet_, "[Setting]\nTotalNum=3\nURL0=https://a.test/\nURL1=\nURL2=-x\n");
        RecordingBrowser browser;
        pylon::OpenUrlList(urlSet_, browser);
        QCOMPARE(browser.calls, (QStringList{"open https://a.test/", "open -x"}));
    }

    // Without the file nothing is opened. With REQUEST=1 and REQUEST_ADDR set, exactly that
    // address is opened once.
    void opensTheRequestAddressWhenSet() {
        RecordingBrowser browser;
        pylon::OpenRequestAddress(urlSet_, browser);
        QVERIFY(browser.calls.isEmpty());
        writeFile(urlSet_, "[REQUEST_CERT]\nREQUEST=1\nREQUEST_ADDR=https://ca.test/req\n");
        pylon::OpenRequestAddress(urlSet_, browser);
        QCOMPARE(browser.calls, QStringList{"open https://ca.test/req"});
    }

    void closesMatchingPagesAfterListingThem() {
        // Matching ignores case. "Bank.test/LOGIN" catches page 1 but not page 2, whose path
        // differs; "pay.test" catches page 3 in capitals; page 4 holds only "pay.tes". That makes
        // 2 closes, after a single listing.
        writeFile(urlSet_, "[Setting]\nTotalNum=2\nURL0=Bank.test/LOGIN\nURL1=pay.test\n");
        RecordingBrowser browser;
        browser.shown = {{"1", "https://bank.test/login?x"},
                         {"2", "https://bank.test/other"},
                         {"3", "HTTPS://PAY.TEST/"},
                         {"4", "https://elsewhere.test/?q=pay.tes"}};
        QCOMPARE(pylon::CloseListedBrowserWindows(urlSet_, browser), 2);
        QCOMPARE(browser.calls, (QStringList{"pages", "close 1", "close 3"}));
    }

    // 150 pages all match, but only the first 100 in listing order are closed. That gives 1
    // listing plus 100 closes, 101 calls, from "close 0" to "close 99".
    void closesOnlyTheFirstHundred() {
        writeFile(urlSet_, "[Setting]\nTotalNum=1\nURL0=bank.test\n");
        RecordingBrowser browser;
        for (int i = 0; i < 150; ++i) {
            browser.shown.push_back(
                {QString::number(i), QStringLiteral("https://bank.test/%1").arg(i)});
        }
        QCOMPARE(pylon::CloseListedBrowserWindows(urlSet_, browser), 100);
        QCOMPARE(browser.calls.size(), 101);
        QCOMPARE(browser.calls.front(), QStringLiteral("pages"));
        QCOMPARE(browser.calls.at(1), QStringLiteral("close 0"));
        QCOMPARE(browser.calls.back(), QStringLiteral("close 99"));
    }

    // With no URL set file the result is 0, and the browser is not even asked for its pages.
    void emptyListAsksNothing() {
        RecordingBrowser browser;
        browser.shown = {{"1", "https://bank.test/"}};
        QCOMPARE(pylon::CloseListedBrowserWindows(urlSet_, browser), 0);
        QVERIFY(browser.calls.isEmpty());
    }

    // ---- the browser on its pipe ----

    void startsWithTheAddressAfterTheOptionsThenOpensWindows() {
        // The first open starts the browser with the address on its command line. An address that
        // looks like an option must come after the "--" separator. The settings' options, the pipe
        // option and the profile directory must all come before it, and the profile directory is
        // created.
        pylon::ChromiumBrowser browser(fakeSettings("normal"));
        browser.open(QStringLiteral("--user-data-dir=/tmp/evil"));
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains("arg --user-data-dir=/tmp/evil"), 10000);
        const QStringList args = logLines();
        const qsizetype separator = args.indexOf(QStringLiteral("arg --"));
        // Greater than 0 means at least one logged line precedes the separator.
        QVERIFY(separator > 0);
        QCOMPARE(args.at(separator + 1), QStringLiteral("arg --user-data-dir=/tmp/evil"));
        QVERIFY(args.indexOf("arg --remote-debugging-pipe") < separator);
        QVERIFY(args.indexOf("arg two words") < separator);
        QVERIFY(args.indexOf("arg --user-data-dir=" + dir_.filePath("profile")) < separator);
        QVERIFY(QFileInfo(dir_.filePath("profile")).isDir());

        // Once the browser runs, further addresses go over the pipe as Target.createTarget with
        // newWindow. The quotes in the URL arrive JSON-escaped in the logged parameters.
        browser.open(QStringLiteral("https://b.test/\"quoted\" x"));
        const QString created = QStringLiteral(
            "call Target.createTarget {\"newWindow\":true,\"url\":"
            "\"https://b.test/\\\"quoted\\\" x\"}");
        QTRY_VERIFY2_WITH_TIMEOUT(logLines().contains(created), qPrintable(logLines().join("\n")),
                                  10000);
        const qint64 pid = browser.processId();
        QVERIFY(pid > 0);
        browser.open(QStringLiteral("https://c.test/"));
        QCOMPARE(browser.processId(), pid);  // no second start
    }

    // The fake answers getTargets with these three targets. Only "page" targets become
    // BrowserPages, so the service worker W is dropped and A and B remain, in order.
    void listsPagesAndClosesById() {
        const QJsonArray targets{
            QJsonObject{{"targetId", "A"}, {"type", "page"}, {"url", "https://a.test/"}},
            QJsonObject{
                {"targetId", "W"}, {"type", "service_worker"}, {"url", "https://a.test/sw"}},
            QJsonObject{{"targetId", "B"}, {"type", "page"}, {"url", "https://b.test/"}}};
        pylon::ChromiumBrowser browser(fakeSettings("normal", targets));
        // Listing before anything was opened returns nothing and does not start a browser.
        QVERIFY(browser.pages().empty());  // not started yet
        browser.open(QStringLiteral("https://a.test/"));
        const std::vector<pylon::BrowserPage> pages = browser.pages();
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[0].id, QStringLiteral("A"));
        QCOMPARE(pages[1].url, QStringLiteral("https://b.test/"));
        // Closing sends Target.closeTarget with the id as given.
        browser.closePage(QStringLiteral("B"));
        const QString closed = QStringLiteral("call Target.closeTarget {\"targetId\":\"B\"}");
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains(closed), 10000);
    }

    // Three ways the fake misbehaves once the browser is started: malformed replies, no replies,
    // and exiting.
    void badBrowsersGiveNoPagesAndNoHang_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("malformed answers") << QByteArray("garbage");
        QTest::newRow("never answers") << QByteArray("silent");
        QTest::newRow("dies mid-conversation") << QByteArray("die");
    }
    void badBrowsersGiveNoPagesAndNoHang() {
        QFETCH(QByteArray, mode);
        const QJsonArray targets{
            QJsonObject{{"targetId", "A"}, {"type", "page"}, {"url", "https://a.test/"}}};
        pylon::ChromiumBrowser browser(fakeSettings(mode, targets));
        browser.open(QStringLiteral("https://a.test/"));
        // Each listing must come back empty rather than hang. The second call checks that a failed
        // first call leaves the browser in a state where listing still returns. closePage must
        // also return.
        QVERIFY(browser.pages().empty());
        QVERIFY(browser.pages().empty());
        browser.closePage(QStringLiteral("A"));
    }

    // In "die" mode the fake exits when the second address reaches it over the pipe. Once that is
    // noticed, processId is 0, and the third open starts a new process, which logs the address as
    // a command-line argument.
    void deadBrowserIsStartedAgain() {
        pylon::ChromiumBrowser browser(fakeSettings("die"));
        browser.open(QStringLiteral("https://first.test/"));
        QVERIFY(browser.processId() > 0);
        browser.open(QStringLiteral("https://second.test/"));  // the fake dies on this
        QTRY_COMPARE_WITH_TIMEOUT(browser.processId(), qint64(0), 10000);
        browser.open(QStringLiteral("https://third.test/"));
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains("arg https://third.test/"), 10000);
    }

    // Uses a real Chromium and a loopback web server, so it runs only inside the loopback-only
    // network and only when the program is installed.
    void realChromiumOpensAndClosesListedPages() {
        PYLON_SKIP_OUTSIDE_LOOPBACK_ONLY_NETWORK();
        const QString program = QStringLiteral("/usr/lib/chromium/chromium");
        if (!QFileInfo(program).isExecutable()) {
            QSKIP("chromium is not installed (/usr/lib/chromium/chromium)");
        }
        LoopbackWebServer web;
        QVERIFY(web.isListening());
        pylon::BrowserSettings settings;
        settings.program = program;
        settings.arguments = kHeadlessArguments;
        settings.profileDir = dir_.filePath(QStringLiteral("chromium-profile"));
        // The list holds paths that differ in case from the opened addresses: "/BANK/Login"
        // matches "/bank/login?step=1" and "/pay" matches "/pay/x", while "/other" matches neither
        // and must stay open.
        writeFile(urlSet_, "[Setting]\nTotalNum=2\nURL0=/BANK/Login\nURL1=/pay\n");
        const QStringList opened{web.url("/bank/login?step=1"), web.url("/other"),
                                 web.url("/pay/x")};
        pylon::ChromiumBrowser browser(settings);
        for (const QString& address : opened) {
            browser.open(address);
        }
        // Sorted, so the comparison does not depend on the order in which the browser lists its
        // pages.
        const auto shownUrls = [&browser] {
            QStringList urls;
            for (const pylon::BrowserPage& page : browser.pages()) {
                urls << page.url;
            }
            urls.sort();
            return urls;
        };
        QStringList expected = opened;
        expected.sort();
        // Waits up to 30 s, since the real browser shows its pages only after starting up.
        QTRY_COMPARE_WITH_TIMEOUT(shownUrls(), expected, 30000);

        QCOMPARE(pylon::CloseListedBrowserWindows(urlSet_, browser), 2);
        QTRY_COMPARE_WITH_TIMEOUT(shownUrls(), QStringList{web.url("/other")}, 30000);
    }

    // ---- programs that are not Chromium ----

    void launchersGetEveryAddressButNoOptions_data() {
        // Rows: a named program that is not Chromium gets the settings' arguments before each
        // address; with no usable program, the PATH's xdg-open gets the bare address.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("before");  // what precedes each address
        QTest::newRow("another browser") << "otherbrowser" << QStringList{"--extra", "two words"};
        QTest::newRow("no browser: xdg-open") << "" << QStringList{};
    }
    void launchersGetEveryAddressButNoOptions() {
        QFETCH(QString, name);
        QFETCH(QStringList, before);
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // Both programs are the logging script, put in a directory placed first on PATH, so the
        // xdg-open fallback finds it instead of the system's.
        const QString program = bin + '/' + (name.isEmpty() ? QStringLiteral("xdg-open") : name);
        writeLoggingProgram(program, log_);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        // Restores PATH when the test leaves, including an early return from a failed QVERIFY.
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        const QString ini = dir_.filePath(QStringLiteral("app.ini"));
        // The empty-name row points Program at a path that does not exist; fromIni then leaves the
        // program empty, as settingsComeFromTheApplicationIni shows, so makeBrowser has no program
        // to use.
        writeFile(ini, name.isEmpty() ? QByteArray("[Browser]\nProgram=/nonexistent\n")
                                      : "[Browser]\nProgram=" + program.toUtf8() +
                                            "\nArguments=--extra \"two words\"\n");
        // URL1 "--manual" must never reach the program: expected holds runs only for the a and c
        // addresses.
        writeFile(
            urlSet_,
            "[Setting]\nTotalNum=3\nURL0=https://a.test/\nURL1=--manual\nURL2=https://c.test/\n");

        const std::unique_ptr<pylon::Browser> browser =
            pylon::makeBrowser(pylon::BrowserSettings::fromIni(ini));
        QVERIFY(!dynamic_cast<pylon::ChromiumBrowser*>(browser.get()));
        pylon::OpenUrlList(urlSet_, *browser);
        QStringList expected;
        for (const QString& address : {"https://a.test/", "https://c.test/"}) {
            expected << QStringLiteral("run");
            for (const QString& argument : before + QStringList{address}) {
                expected << "arg " + argument;
            }
        }
        // Runs are detached: wait for both, then for no more.
        QTRY_COMPARE_WITH_TIMEOUT(logLines().count(QStringLiteral("run")), 2, 10000);
        // Gives a third, unexpected run 300 ms to show up before the log is read.
        QTest::qWait(300);
        QStringList lines = logLines();
        // Each run logs in one go, but two runs may finish in either order.
        if (lines.size() == expected.size() &&
            lines.mid(0, lines.size() / 2).contains("arg https://c.test/")) {
            lines = lines.mid(lines.size() / 2) + lines.mid(0, lines.size() / 2);
        }
        QCOMPARE(lines, expected);
        // Nothing to list: closing on removal is not available for these.
        QVERIFY(browser->pages().empty());
        QCOMPARE(pylon::CloseListedBrowserWindows(urlSet_, *browser), 0);
    }

    // ---- the browser's own thread ----

    // The window's thread never waits on the browser, however it behaves:
    // its event loop keeps turning while a listing waits out its bound.
    void browserThreadKeepsTheEventLoopTurning_data() {
        // A fake that never replies, and one that sends events without pause and no reply.
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("never answers") << QByteArray("silent");
        QTest::newRow("floods the pipe") << QByteArray("flood");
    }
    void browserThreadKeepsTheEventLoopTurning() {
        QFETCH(QByteArray, mode);
        writeFile(urlSet_, "[Setting]\nTotalNum=1\nURL0=a.test\n");
        const pylon::BrowserSettings settings = fakeSettings(mode);
        // Starts at -1, so reading 0 later proves the posted listing ran and finished.
        std::atomic<int> listed{-1};
        std::atomic<bool> ended{false};
        {
            // Every posted task runs on the browser thread, against the ChromiumBrowser built
            // there by the factory. The probe runs on this thread and measures its loop while QTRY
            // spins it.
            pylon::BrowserThread thread(
                [settings] { return std::make_unique<pylon::ChromiumBrowser>(settings); });
            thread.post([](pylon::Browser& b) { b.open(QStringLiteral("https://a.test/")); });
            EventLoopProbe probe;
            thread.post([this, &listed](pylon::Browser& b) {
                listed = pylon::CloseListedBrowserWindows(urlSet_, b);
            });
            // The listing gives up at its bound (3 s), flood or not.
            QTRY_COMPARE_WITH_TIMEOUT(listed.load(), 0, 20000);
            // The test thread's loop never stalled for a second, even though the listing waited
            // out its bound on the other thread. The failure message shows the gap in ms.
            QVERIFY2(probe.longestGapMs() < 1000,
                     qPrintable(QString::number(probe.longestGapMs())));
            // Leaving the scope destroys the thread object. ended being true afterwards shows that
            // this last posted task ran before the join.
            thread.post([&ended](pylon::Browser&) { ended = true; });
        }  // ends the browser and joins
        QVERIFY(ended);
        // The listing reached the fake as Target.getTargets.
        QVERIFY(logLines().contains("call Target.getTargets {}"));
    }

    // ---- the browser-closed prompt ----

    // Browsers that end while the prompt's box is open come back to the
    // watch: the prompt is decided before the box, so it shows once.
    void promptIsDecidedBeforeItsBoxOpens() {
        // A simulated token is inserted and the URL set enables the prompt. The watch is fed
        // falling counts: 3, then 2 shows the prompt. Inside it, the counts 1 and 0 re-enter the
        // watch; those nested calls must not show it again, so shown ends at 1.
        pylon::test::TokenSimFixture sim;
        QVERIFY(!sim.insertNew().isEmpty());
        writeFile(urlSet_, "[IECLOSED_PROMPT]\nPrompt=1\n");
        pylon::ReaderList readers;
        pylon::BrowserWatchState state;
        TokenBinding& api = pylon::test::virtualBinding();
        int shown = 0;
        std::function<void()> prompt = [&] {
            ++shown;
            // Inside the box: two more browsers end.
            pylon::WatchBrowserProcesses(api, readers, state, 1, urlSet_, prompt);
            pylon::WatchBrowserProcesses(api, readers, state, 0, urlSet_, prompt);
        };
        pylon::WatchBrowserProcesses(api, readers, state, 3, urlSet_, prompt);
        QVERIFY(pylon::WatchBrowserProcesses(api, readers, state, 2, urlSet_, prompt));
        QCOMPARE(shown, 1);
    }

    // ---- settings ----

    void runningAsRootIsRefusedOnlyForChromiumWithoutNoSandbox_data() {
        // Refusal needs all three conditions at once: a Chromium-family program, uid 0, and no
        // --no-sandbox among the arguments. Each row breaks one of them, except the first two,
        // which meet all three.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<unsigned>("uid");
        QTest::addColumn<bool>("refused");
        QTest::newRow("chromium as root")
            << "/usr/lib/chromium/chromium" << QStringList{} << 0u << true;
        QTest::newRow("chrome as root, other options")
            << "/opt/google-chrome-stable" << QStringList{"--incognito"} << 0u << true;
        QTest::newRow("chromium as root, --no-sandbox")
            << "/usr/bin/chromium" << QStringList{"--no-sandbox"} << 0u << false;
        QTest::newRow("chromium as a user")
            << "/usr/bin/chromium" << QStringList{} << 1000u << false;
        QTest::newRow("firefox as root") << "/usr/bin/firefox" << QStringList{} << 0u << false;
        QTest::newRow("no browser as root") << "" << QStringList{} << 0u << false;
    }
    void runningAsRootIsRefusedOnlyForChromiumWithoutNoSandbox() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(unsigned, uid);
        QFETCH(bool, refused);
        pylon::BrowserSettings settings;
        settings.program = program;
        settings.arguments = arguments;
        // uid is passed in rather than read from the process, so root can be tested without
        // running as root.
        QCOMPARE(settings.refusedAsRoot(uid), refused);
    }

    void settingsComeFromTheApplicationIni() {
        const QString ini = dir_.filePath(QStringLiteral("app.ini"));
        // Arguments are split as a shell would split them: the quoted "--a b" stays one argument.
        writeFile(ini, "[Browser]\nProgram=" + QCoreApplication::applicationFilePath().toUtf8() +
                           "\nArguments=--headless \"--a b\" --no-first-run\n");
        const pylon::BrowserSettings settings = pylon::BrowserSettings::fromIni(ini);
        QCOMPARE(settings.program, QCoreApplication::applicationFilePath());
        QCOMPARE(settings.arguments, (QStringList{"--headless", "--a b", "--no-first-run"}));
        // A Program that does not exist is dropped, leaving the program empty, and makeBrowser
        // then gives a DesktopOpener.
        writeFile(ini, "[Browser]\nProgram=/nonexistent/browser\n");
        QVERIFY(pylon::BrowserSettings::fromIni(ini).program.isEmpty());
        QVERIFY(dynamic_cast<pylon::DesktopOpener*>(
            pylon::makeBrowser(pylon::BrowserSettings::fromIni(ini)).get()));
    }
};

int main(int argc, char** argv) {
    // The binary plays the fake only when its log variable is set and its first argument is a
    // --user-data-dir= option, as on a browser start. A plain test run, even with the variable
    // left set from init, does not start that way.
    if (qEnvironmentVariableIsSet("FAKE_BROWSER_LOG") && argc > 1 &&
        QByteArray(argv[1]).startsWith("--user-data-dir=")) {
        return runFakeBrowser(argc, argv);
    }
    // The real Chromium below reaches loopback only.
    return runInLoopbackOnlyNetwork<TestBrowser>(argc, argv);
}

#include "tst_browser.moc"
