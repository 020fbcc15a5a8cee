// The real pylon as a native Wayland client under a headless compositor,
// with a tray and a notification service on a private session bus, as on
// GNOME (with its AppIndicator extension) or Plasma: the notices go to the
// desktop's notifications (a client cannot place a popup of its own), the
// tray's Activate opens the window, and nothing of it goes through X11 (no
// display is given; the compositor lists the window under pylon's own PID),
// and Qt has nothing to warn about. On the PIN page the soft keyboard is part
// of the window, and a screen reader's presses on its keys change the PIN,
// with XWayland up beside and no X11 window of the tool's on it.
#include "accessibilitybus.h"
#include "accessibilityclient.h"
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "notificationservice.h"
#include "notifierwatcher.h"
#include "runningpylon.h"
#include "sessionbus.h"
#include "store/pinhash.h"
#include "tokensimfixture.h"
#include "trayitemclient.h"
#include "waylandsession.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <utility>

using pylon::test::TokenSimFixture;
using Notification = NotificationService::Notification;

namespace {

const QString kTitle = QStringLiteral("Pylon Wayland Check");
const QString kReader = QStringLiteral("Wayland Reader");
// Generous: the sanitizer builds start and answer several times slower.
constexpr int kWaitMs = 60000;
// A PIN field as AT-SPI shows it (its caption, named the same, is a label).
const QStringList kFieldRoles{QStringLiteral("text"), QStringLiteral("password text")};

QString langText(const char* key) {
    return pylon::ini::readProfileString(
        TokenSimFixture::binDir() + QStringLiteral("/tokensim-lang/0409.ini"),
        QStringLiteral("MainFrm"), QString::fromLatin1(key));
}

QString pinText(const char* key) {
    return pylon::ini::readProfileString(
        TokenSimFixture::binDir() + QStringLiteral("/tokensim-lang/0409.ini"),
        QStringLiteral("ChangePINPage"), QString::fromLatin1(key));
}

// The X11 windows on display that carry pid as _NET_WM_PID (as Qt's xcb
// windows do); nullopt when the display cannot be asked.
std::optional<QStringList> x11WindowsOf(const QString& display, qint64 pid) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    QProcess reach;
    reach.setProcessEnvironment(env);
    reach.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
    if (!reach.waitForFinished(30000) || reach.exitCode() != 0) {
        return std::nullopt;
    }
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)});
    if (!search.waitForFinished(30000)) {
        return std::nullopt;
    }
    return QString::fromLatin1(search.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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

    // The screen reader's way in: the PIN page by its tab, each field focused
    // by its action and filled by pressing the soft keyboard's keys, then the
    // change button. The keyboard is part of the main window (no window of
    // its own on the compositor) and the token's PIN is the new one.
    void keyboardInsideChangesThePin() {
#if defined(__SANITIZE_THREAD__)
        QSKIP("the thread sanitizer cannot see the Wayland client's locks");
#endif
        WaylandSession wayland(WaylandSession::Setup::SeatAndXwayland);
        if (!wayland.isUp()) {
            QSKIP(qPrintable(wayland.why()));
        }
        SessionBus bus;
        if (!bus.isUp()) {
            QSKIP(qPrintable(bus.why()));
        }
        // A screen reader is on: Qt's bridge joins the accessibility bus.
        AccessibilityBus accessibilityBus(bus.address());
        QVERIFY2(accessibilityBus.isUp(), qPrintable(accessibilityBus.why()));
        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.setConfig(QStringLiteral("UserTitle"), kTitle));
        // The full keyboard: an entry not typed on it is refused.
        QVERIFY(sim.setConfig(QStringLiteral("SoftKeyBoardMode"), QStringLiteral("2")));
        tokensim::TokenSpec recipe;
        recipe.id = QStringLiteral("wayland-pin-token");
        recipe.pin = "12345678";
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        QCOMPARE(sim.insertNew(recipe, kReader), kReader);
        const QByteArray newPin = "86420975";

        // No tray: the window shows at start.
        RunningPylon pylon(wayland.environment(), bus.address());
        QVERIFY(pylon.process.waitForStarted(10000));
        const qint64 pid = pylon.process.processId();
        QVERIFY2(pylon::test::waitForStartUp(sim, kReader, kWaitMs), "start-up never finished");
        QVERIFY2(wayland.waitForWindow(pid, kTitle, true, kWaitMs), "the window never showed");

        AccessibilityClient reader(accessibilityBus.address());
        QVERIFY2(reader.isConnected(), qPrintable(reader.why()));
        const std::optional<AccessibilityClient::Node> root = reader.waitForApplication(kWaitMs);
        QVERIFY2(root, qPrintable(reader.why()));
        const std::optional<AccessibilityClient::Node> tab =
            reader.waitFor(*root, {QStringLiteral("page tab")}, QStringLiteral("PIN"), kWaitMs);
        QVERIFY2(tab, qPrintable(reader.why()));
        QVERIFY2(reader.doAction(*tab, QStringLiteral("Press")), qPrintable(reader.why()));

        const auto type = [&](const char* caption, const QByteArray& pin) {
            const std::optional<AccessibilityClient::Node> field =
                reader.waitFor(*root, kFieldRoles, pinText(caption), kWaitMs);
            if (!field) {
                return QStringLiteral("no field ") + pinText(caption);
            }
            if (!reader.doAction(*field, QStringLiteral("SetFocus"))) {
                return reader.why();
            }
            for (const char digit : pin) {
                const int before = reader.characterCount(*field);
                const std::optional<AccessibilityClient::Node> key = reader.waitFor(
                    *root, {QStringLiteral("push button")}, QString(QLatin1Char(digit)), kWaitMs);
                if (!key) {
                    return QStringLiteral("no key ") + QLatin1Char(digit);
                }
                if (!reader.doAction(*key, QStringLiteral("Press"))) {
                    return reader.why();
                }
                // A press lands a moment later; the next waits for it.
                if (!pylon::test::waitUntil(
                        [&] { return reader.characterCount(*field) == before + 1; }, kWaitMs)) {
                    return QStringLiteral("the key %1 typed nothing into %2")
                        .arg(QLatin1Char(digit))
                        .arg(pinText(caption));
                }
            }
            return QString();
        };
        for (const auto& [caption, pin] :
             {std::pair{"IDS_OLD_USER_PIN", recipe.pin}, std::pair{"IDS_NEW_USER_PIN", newPin},
              std::pair{"IDS_CONFIRM_NEW_USER_PIN", newPin}}) {
            const QString failed = type(caption, pin);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        // The keyboard is inside: the compositor shows one window of pylon's.
        QCOMPARE(wayland.windowsOf(pid), QStringList{kTitle});

        const std::optional<AccessibilityClient::Node> change = reader.waitFor(
            *root, {QStringLiteral("push button")}, pinText("IDS_CHANGE_USER_PIN"), kWaitMs);
        QVERIFY2(change, qPrintable(reader.why()));
        QVERIFY2(reader.doAction(*change, QStringLiteral("Press")), qPrintable(reader.why()));
        QVERIFY2(pylon::test::waitUntil(
                     [&] {
                         const std::optional<tokensim::Token> token = sim.token(recipe.id);
                         return token && tokensim::pinMatches(token->userPin, newPin);
                     },
                     kWaitMs),
                 "the token's PIN did not change");

        // XWayland answers, and nothing on it is pylon's.
        const std::optional<QStringList> x11 = x11WindowsOf(wayland.xDisplay(), pid);
        QVERIFY2(x11, "XWayland did not answer");
        QVERIFY2(x11->isEmpty(), qPrintable(x11->join(QLatin1Char(' '))));

        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(pylon.process.waitForFinished(kWaitMs));
        QCOMPARE(pylon.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eWayland)
#include "tst_e2e_wayland.moc"
