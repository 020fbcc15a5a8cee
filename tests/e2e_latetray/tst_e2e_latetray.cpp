// A tray that is not there when the tool starts: the login race of an
// autostart entry and the panel. Without a tray the window shows; a tray host
// that appears later (an XEmbed manager, or a StatusNotifierWatcher with its
// host) takes the icons and the window goes to it, unless the user has worked
// in it. A watcher that owns its name but never answers must not hold up the
// start or the end. `--show` shows the window whatever the tray.
#include "e2esupport.h"
#include "notifierwatcher.h"
#include "runningpylon.h"
#include "sessionbus.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

using pylon::test::TokenSimFixture;
using pylon::test::waitUntil;

namespace {

const QString kTitle = QStringLiteral("Pylon Late Tray Check");
const QString kReader = QStringLiteral("Late Tray Reader");
// Generous: the sanitizer builds start and answer several times slower.
constexpr int kWaitMs = 60000;
// Qt's blocking question to a silent watcher lasts 25 s; the window comes
// well before that. The bound covers the whole start of the process too
// (libraries, Qt, the sanitizers' own start), not only the watcher's second.
constexpr int kSilentBoundMs = 15000;
// SIGTERM ends the tool within this, a silent watcher or not.
constexpr int kTermBoundMs = 3000;

// Owns org.kde.StatusNotifierWatcher and never answers: its object lives on
// a thread that runs no event loop, so every call to it stays unanswered.
class SilentWatcher {
public:
    explicit SilentWatcher(const QString& busAddress) {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name_);
        bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &object_,
                           QDBusConnection::ExportAllContents);
        object_.moveToThread(&thread_);
        thread_.start();
        up_ = bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~SilentWatcher() {
        QDBusConnection(name_).unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(name_);
        thread_.gate.release();
        thread_.wait();
    }
    bool isUp() const { return up_; }

private:
    struct Stuck : QThread {
        QSemaphore gate;
        void run() override { gate.acquire(); }
    };
    const QString name_ = QStringLiteral("silent-watcher");
    Stuck thread_;
    QObject object_;
    bool up_ = false;
};

}  // namespace

class TestE2eLateTray : public QObject {
    Q_OBJECT

    std::unique_ptr<TokenSimFixture> sim_;

    bool prepare() {
        sim_.reset();
        sim_ = std::make_unique<TokenSimFixture>();
        if (!sim_->isValid() || !sim_->setConfig(QStringLiteral("UserTitle"), kTitle)) {
            return false;
        }
        tokensim::TokenSpec recipe;
        recipe.id = QStringLiteral("latetray-token");
        // A certificate to register: start-up is over once it is.
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        return sim_->insertNew(recipe, kReader) == kReader;
    }

private Q_SLOTS:
    void cleanupTestCase() { sim_.reset(); }

    void lateTrayTakesTheIcons_data() {
        QTest::addColumn<bool>("dbus");
        QTest::addColumn<bool>("touched");
        QTest::newRow("XEmbed host (trayer): the window goes") << false << false;
        QTest::newRow("D-Bus watcher and host: the window goes") << true << false;
        QTest::newRow("XEmbed host, window used: it stays") << false << true;
    }

    void lateTrayTakesTheIcons() {
        QFETCH(bool, dbus);
        QFETCH(bool, touched);
        XSession x(false);
        SessionBus bus;
        if (!x.isUp() || !bus.isUp()) {
            QSKIP(qPrintable(x.isUp() ? bus.why() : x.why()));
        }
        QVERIFY(prepare());
        RunningPylon pylon(x.environment(), bus.address());
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(pylon::test::waitForStartUp(*sim_, kReader, kWaitMs), "start-up never finished");
        // No tray: the window is the only way in.
        QVERIFY2(x.waitForWindow(kTitle, true, kWaitMs), "no window without a tray");
        if (touched) {
            const QStringList windows = x.findWindows(kTitle, true);
            QVERIFY(!windows.isEmpty());
            QVERIFY(x.focusWindow(windows.first()));
            x.pressKeys({QStringLiteral("Tab")});
        }

        // The panel comes up later, as at a login.
        QThread::msleep(3000);
        std::unique_ptr<NotifierWatcher> watcher;
        if (dbus) {
            watcher = std::make_unique<NotifierWatcher>(bus.address());
            QVERIFY2(watcher->isUp(), qPrintable(watcher->why()));
            // The token's icon and the restored icon of a tray that appeared.
            QVERIFY2(
                watcher->waitForItems(
                    [](const QList<NotifierWatcher::Item>& items) { return items.size() == 2; },
                    kWaitMs),
                "the icons never registered");
        } else {
            QVERIFY(x.startTray());
            QVERIFY2(waitUntil([&x] { return x.trayIconDocked(); }, kWaitMs), "no icon docked");
        }

        if (touched) {
            QThread::msleep(1000);  // room for a wrong hide
            QVERIFY2(!x.findWindows(kTitle, true).isEmpty(), "a window in use was hidden");
        } else {
            QVERIFY2(x.waitForNoVisibleWindow(kTitle, kWaitMs), "the window stayed up");
        }
        QCOMPARE(pylon.process.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(pylon.process.processId()), SIGTERM), 0);
        QVERIFY(pylon.process.waitForFinished(kWaitMs));
        QCOMPARE(pylon.process.exitCode(), 0);
    }

    // A watcher that says a host is there and then refuses the items: the
    // window shows as without a tray, and a watcher that takes them later
    // gets the icons and the window goes, as with any later tray.
    void refusedIconsGiveTheWindow() {
        XSession x(false);
        SessionBus bus;
        if (!x.isUp() || !bus.isUp()) {
            QSKIP(qPrintable(x.isUp() ? bus.why() : x.why()));
        }
        auto refusing = std::make_unique<NotifierWatcher>(bus.address(),
                                                          NotifierWatcher::Registrations::Refused);
        QVERIFY2(refusing->isUp(), qPrintable(refusing->why()));
        QVERIFY(prepare());
        RunningPylon pylon(x.environment(), bus.address());
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(pylon::test::waitForStartUp(*sim_, kReader, kWaitMs), "start-up never finished");
        QVERIFY2(x.waitForWindow(kTitle, true, kWaitMs), "no window after the refusal");
        QVERIFY(refusing->registrations() > 0);
        QVERIFY(refusing->items().isEmpty());

        refusing.reset();
        NotifierWatcher accepting(bus.address());
        QVERIFY2(accepting.isUp(), qPrintable(accepting.why()));
        QVERIFY2(accepting.waitForItems(
                     [](const QList<NotifierWatcher::Item>& items) { return !items.isEmpty(); },
                     kWaitMs),
                 "the icons never registered");
        QVERIFY2(x.waitForNoVisibleWindow(kTitle, kWaitMs), "the window stayed up");
        QCOMPARE(::kill(pid_t(pylon.process.processId()), SIGTERM), 0);
        QVERIFY2(pylon.process.waitForFinished(kTermBoundMs), "SIGTERM did not end the tool");
        QCOMPARE(pylon.process.exitCode(), 0);
    }

    // The menu entry's `pylon --show`: the window shows although a tray is
    // there, which still gets the icon.
    void showOptionOpensTheWindowBesideTheTray() {
        XSession x(true);
        SessionBus bus;
        if (!x.isUp() || !bus.isUp()) {
            QSKIP(qPrintable(x.isUp() ? bus.why() : x.why()));
        }
        QVERIFY(prepare());
        RunningPylon pylon(x.environment(), bus.address(), {QStringLiteral("--show")});
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(x.waitForWindow(kTitle, true, kWaitMs), "--show showed no window");
        QVERIFY2(waitUntil([&x] { return x.trayIconDocked(); }, kWaitMs), "no icon docked");
        QCOMPARE(::kill(pid_t(pylon.process.processId()), SIGTERM), 0);
        QVERIFY(pylon.process.waitForFinished(kWaitMs));
        QCOMPARE(pylon.process.exitCode(), 0);
    }

    // A watcher that owns its name and never answers: the window shows well
    // before Qt's own question would have given up, and SIGTERM ends the tool
    // at once.
    void silentWatcherHoldsNothingUp() {
        XSession x(false);
        SessionBus bus;
        if (!x.isUp() || !bus.isUp()) {
            QSKIP(qPrintable(x.isUp() ? bus.why() : x.why()));
        }
        SilentWatcher silent(bus.address());
        QVERIFY(silent.isUp());
        QVERIFY(prepare());
        RunningPylon pylon(x.environment(), bus.address());
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(x.waitForWindow(kTitle, true, kSilentBoundMs), "no window in time");
        QVERIFY2(pylon::test::waitForStartUp(*sim_, kReader, kWaitMs), "start-up never finished");
        QCOMPARE(::kill(pid_t(pylon.process.processId()), SIGTERM), 0);
        QVERIFY2(pylon.process.waitForFinished(kTermBoundMs), "SIGTERM did not end the tool");
        QCOMPARE(pylon.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eLateTray)
#include "tst_e2e_latetray.moc"
