// The real binary's life on a private X server: it starts hidden when a tray
// host is there and shown when none is; without a tray, closing the window
// asks and ends the tool; and every signal that asks it to end runs the
// exit's shutdown calls, leaving no registration and no cache behind.
#include "boxanswerer.h"
#include "e2esupport.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

using pylon::test::TokenSimFixture;
using pylon::test::waitUntil;

namespace {

const QString kTitle = QStringLiteral("Pylon Lifecycle Check");
const QString kReader = QStringLiteral("Lifecycle Reader");

// What a window manager sends when the user closes a window.
bool askToClose(const XSession& x, const QString& windowId) {
    Display* display = XOpenDisplay(x.display().toLatin1().constData());
    if (!display) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

// One running pylon with a token in, its own TMPDIR and runtime directory,
// and its boxes answered (once it has started).
struct Running {
    explicit Running(const XSession& x) {
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TMPDIR"), dirs.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dirs.path());
        process.setProcessEnvironment(env);
        process.start(TokenSimFixture::binDir() + QStringLiteral("/pylon"), {});
        if (process.waitForStarted(10000)) {
            boxes = std::make_unique<BoxAnswerer>(x, process.processId());
        }
    }
    ~Running() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QTemporaryDir dirs;
    QProcess process;
    std::unique_ptr<BoxAnswerer> boxes;
};

}  // namespace

class TestE2eLifecycle : public QObject {
    Q_OBJECT

    std::unique_ptr<TokenSimFixture> sim_;

    // A fresh backend world with one token in and the window's title set.
    bool prepare() {
        sim_.reset();
        sim_ = std::make_unique<TokenSimFixture>();
        if (!sim_->isValid() || !sim_->setConfig(QStringLiteral("UserTitle"), kTitle)) {
            return false;
        }
        tokensim::TokenSpec recipe;
        recipe.id = QStringLiteral("lifecycle-token");
        recipe.pinTag = tokensim::PinTag::One;
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        return sim_->insertNew(recipe, kReader) == kReader;
    }

    // Start-up is over once the token's certificates are registered and its
    // reader is watched.
    bool startedUp() { return pylon::test::waitForStartUp(*sim_, kReader, 30000); }

    // The exit's shutdown calls ran, in order, and left nothing behind.
    void verifyShutdownCalls() {
        QStringList called = sim_->calledEntries();
        const QStringList clears{QStringLiteral("PYClearAllCachedPin"),
                                 QStringLiteral("CSPUnAllIECert"),
                                 QStringLiteral("PYClearCachedCSP")};
        const qsizetype lastClear = called.lastIndexOf(QStringLiteral("PYClearAllCachedPin"));
        QVERIFY2(lastClear >= 0, "PYClearAllCachedPin never called");
        called = called.mid(lastClear);
        called.removeIf([&](const QString& e) { return !clears.contains(e); });
        QCOMPARE(called, clears);
        QVERIFY(sim_->registrations().empty());
        const tokensim::CacheState cache = sim_->cache();
        QVERIFY(!cache.cspCache);
        QVERIFY(cache.cachedPins.empty());
    }

private Q_SLOTS:
    void cleanupTestCase() { sim_.reset(); }

    void startsHiddenOnlyWithATray_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray host: hidden, icon docked") << true;
        QTest::newRow("no tray: the window shows") << false;
    }

    // The real start-up path decides: with a tray the window stays hidden
    // while the icon docks; without one nothing else would lead to it.
    void startsHiddenOnlyWithATray() {
        QFETCH(bool, tray);
        XSession x(tray);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QVERIFY(prepare());
        Running pylon(x);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        if (tray) {
            QVERIFY2(waitUntil([&x] { return x.trayIconDocked(); }, 20000), "no icon docked");
            QThread::msleep(500);  // room for a late show
            QVERIFY(x.findWindows(kTitle, true).isEmpty());
        } else {
            QVERIFY(x.waitForWindow(kTitle, true, 20000));
        }
        QCOMPARE(pylon.process.state(), QProcess::Running);
    }

    void endRequestRunsTheShutdown_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void endRequestRunsTheShutdown() {
        QFETCH(int, signal);
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QVERIFY(prepare());
        Running pylon(x);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY(sim_->cache().cspCache);

        QCOMPARE(::kill(pid_t(pylon.process.processId()), signal), 0);
        QVERIFY(pylon.process.waitForFinished(20000));
        QCOMPARE(pylon.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pylon.process.exitCode(), 0);
        verifyShutdownCalls();
        QVERIFY(pylon.boxes->noneShown());  // no question asked
    }

    // Without a tray, closing the window is the way out: it asks, and on Yes
    // (Return on the box) the tool ends as by its exit command.
    void withoutATrayClosingTheWindowEndsTheTool() {
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QVERIFY(prepare());
        Running pylon(x);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY(x.waitForWindow(kTitle, true, 20000));
        const QStringList windows = x.findWindows(kTitle, true);
        QVERIFY(!windows.isEmpty());

        QVERIFY(askToClose(x, windows.first()));
        QVERIFY(pylon.process.waitForFinished(20000));
        QCOMPARE(pylon.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pylon.process.exitCode(), 0);
        const QList<BoxAnswerer::Box> boxes = pylon.boxes->boxes();
        QCOMPARE(boxes.size(), 1);
        const QString said = boxes[0].caption + QLatin1Char('\n') + boxes[0].text;
        QVERIFY2(said.contains(kTitle), qPrintable(said));
        verifyShutdownCalls();
    }
};

QTEST_GUILESS_MAIN(TestE2eLifecycle)
#include "tst_e2e_lifecycle.moc"
