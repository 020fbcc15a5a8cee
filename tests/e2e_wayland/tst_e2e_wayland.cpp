// The real pylon as a native Wayland client under a headless compositor,
// with a tray and a notification service on a private session bus, as on
// GNOME (with its AppIndicator extension) or Plasma: the notices go to the
// desktop's notifications (a client cannot place a popup of its own), the
// tray's Activate opens the window, and nothing of it goes through X11 (no
// display is given; the compositor lists the window under pylon's own PID),
// and Qt has nothing to warn about.
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "notificationservice.h"
#include "notifierwatcher.h"
#include "runningpylon.h"
#include "sessionbus.h"
#include "tokensimfixture.h"
#include "trayitemclient.h"
#include "waylandsession.h"

#include <QTest>

#include <algorithm>
#include <csignal>

using pylon::test::TokenSimFixture;
using Notification = NotificationService::Notification;

namespace {

const QString kTitle = QStringLiteral("Pylon Wayland Check");
const QString kReader = QStringLiteral("Wayland Reader");
// Generous: the sanitizer builds start and answer several times slower.
constexpr int kWaitMs = 60000;

QString langText(const char* key) {
    return pylon::ini::readProfileString(
        TokenSimFixture::binDir() + QStringLiteral("/tokensim-lang/0409.ini"),
        QStringLiteral("MainFrm"), QString::fromLatin1(key));
}

QString category(const Notification& n) {
    return n.hints.value(QStringLiteral("category")).toString();
}

}  // namespace

class TestE2eWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noticesAndTrayOnWayland() {
#if defined(__SANITIZE_THREAD__)
        // Qt's Wayland client and libwayland are not instrumented: their locks
        // are reported as unlocked at every window and again at exit.
        QSKIP("the thread sanitizer cannot see the Wayland client's locks");
#endif
        WaylandSession wayland;
        if (!wayland.isUp()) {
            QSKIP(qPrintable(wayland.why()));
        }
        SessionBus bus;
        if (!bus.isUp()) {
            QSKIP(qPrintable(bus.why()));
        }
        NotifierWatcher watcher(bus.address());
        NotificationService notifications(bus.address());
        TrayItemClient client(bus.address());
        QVERIFY2(watcher.isUp(), qPrintable(watcher.why()));
        QVERIFY2(notifications.isUp(), qPrintable(notifications.why()));

        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.setConfig(QStringLiteral("UserTitle"), kTitle));
        QVERIFY(sim.addReader(kReader));
        tokensim::TokenSpec recipe;
        recipe.id = QStringLiteral("wayland-token");
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        QCOMPARE(sim.createToken(recipe), recipe.id);

        RunningPylon pylon(wayland.environment(), bus.address(), {}, true);
        QVERIFY(pylon.process.waitForStarted(10000));
        const qint64 pid = pylon.process.processId();
        QVERIFY2(pylon::test::waitForCallbacks(sim, kReader, kWaitMs),
                 "the reader's callbacks were never registered");
        // A tray is there: the tool starts hidden.
        QVERIFY(wayland.windowsOf(pid).isEmpty());

        // Insertion: the inserted text, then the certificate notice in its place.
        QCOMPARE(sim.insert(recipe.id, kReader), kReader);
        QVERIFY2(notifications.waitFor(
                     [](const QList<Notification>& got) { return got.size() >= 2; }, kWaitMs),
                 "no insertion and certificate notifications");
        QList<Notification> got = notifications.received();
        const Notification inserted = got[0];
        QVERIFY2(
            inserted.body.contains(kReader) && inserted.body.contains(langText("IDS_INSERTED")),
            qPrintable(inserted.body));
        QCOMPARE(category(inserted), QStringLiteral("device.added"));
        QVERIFY(inserted.hints.value(QStringLiteral("transient")).toBool());
        QCOMPARE(inserted.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("pylon"));
        QCOMPARE(got[1].replacesId, inserted.id);
        QVERIFY(!got[1].hints.value(QStringLiteral("transient"), false).toBool());

        // The tray's Activate opens the window, on the compositor, as pylon's own.
        QVERIFY2(watcher.waitForItems(
                     [](const QList<NotifierWatcher::Item>& items) { return !items.isEmpty(); },
                     kWaitMs),
                 "no tray item");
        const NotifierWatcher::Item item = watcher.items().first();
        QVERIFY2(client.activate(item.service, item.path), qPrintable(client.why()));
        QVERIFY2(wayland.waitForWindow(pid, kTitle, true, kWaitMs), "the window never showed");

        // Removal replaces the reader's notification.
        const int before = int(notifications.received().size());
        QVERIFY(sim.remove(kReader));
        QVERIFY2(notifications.waitFor(
                     [&](const QList<Notification>& all) {
                         return std::any_of(
                             all.begin() + before, all.end(), [](const Notification& n) {
                                 return category(n) == QStringLiteral("device.removed");
                             });
                     },
                     kWaitMs),
                 "no removal notification");
        got = notifications.received();
        const auto removed = std::find_if(got.begin() + before, got.end(), [](const auto& n) {
            return category(n) == QStringLiteral("device.removed");
        });
        QCOMPARE(removed->replacesId, inserted.id);
        QVERIFY(removed->hints.value(QStringLiteral("transient")).toBool());

        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(pylon.process.waitForFinished(kWaitMs));
        QCOMPARE(pylon.process.exitCode(), 0);
        // Nothing from Qt on the way: no tray fallback of X11's (its connect
        // to an xcb-only signal), no refused platform request.
        const QString errors = QString::fromLocal8Bit(pylon.process.readAllStandardError());
        QVERIFY2(!errors.contains(QLatin1String("QObject::")) &&
                     !errors.contains(QLatin1String("qt.qpa")),
                 qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestE2eWayland)
#include "tst_e2e_wayland.moc"
