// Notices through the desktop's notification service, against a service of
// the test's own on a private bus: one notification per reader replaced in
// place (also when the next notice comes before the service has answered),
// the hints a desktop groups and keeps them by, the popup when nobody
// answers, and the default action opening the window.
#include "notificationservice.h"
#include "sessionbus.h"

#include "platform/desktopnotices.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

using pylon::DesktopNotices;
using pylon::NoticeKind;
using Notification = NotificationService::Notification;

namespace {

const QString kSummary = QStringLiteral("Acme Key notice");
const QString kApp = QStringLiteral("Pylon Check");

// Gives the notices their own named connection to the private bus and drops that name on
// destruction, so the next test, on a fresh bus, connects anew instead of getting this connection
// back under the same name.
struct Connection {
    explicit Connection(const QString& address)
        : bus(QDBusConnection::connectToBus(address, QStringLiteral("pylon-side"))) {}
    ~Connection() { QDBusConnection::disconnectFromBus(QStringLiteral("pylon-side")); }
    QDBusConnection bus;
};

}  // namespace

class TestDesktopNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Insertion, its certificate notice at once after (before the first
    // answer), removal, and another reader's insertion.
    void oneNotificationPerReader() {
        SessionBus bus;
        // Without a private bus the test is skipped rather than failed.
        if (!bus.isUp()) {
            QSKIP(qPrintable(bus.why()));
        }
        NotificationService service(bus.address());
        QVERIFY2(service.isUp(), qPrintable(service.why()));
        Connection pylonSide(bus.address());
        QStringList fallen;
        // The callback collects whatever falls back to the popup; with the service up it must stay
        // empty, which the end of the test checks.
        DesktopNotices notices(pylonSide.bus, kApp, kSummary,
                               [&fallen](const QString& text) { fallen << text; });

        notices.show("Reader A", NoticeKind::Inserted, QStringLiteral("A in"));
        // Sent right after the insertion, before the service can have answered with an id, yet it
        // still has to replace that first notification rather than open a second one.
        notices.show("Reader A", NoticeKind::Certificate, QStringLiteral("A's certificates"));
        // Each wait allows up to 20 seconds, since the service answers asynchronously over the
        // bus.
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 2, 20000);
        notices.show("Reader A", NoticeKind::Removed, QStringLiteral("A out"));
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 3, 20000);
        notices.show("Reader B", NoticeKind::Inserted, QStringLiteral("B in"));
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 4, 20000);

        const QList<Notification> got = service.received();
        QCOMPARE(got[0].body, QStringLiteral("A in"));
        // A reader's first notice asks for a new notification (replacesId 0); its next two notices
        // name that id, and the service keeps it.
        QCOMPARE(got[0].replacesId, 0u);
        for (int i : {1, 2}) {
            QCOMPARE(got[i].replacesId, got[0].id);
            QCOMPARE(got[i].id, got[0].id);
        }
        QCOMPARE(got[1].body, QStringLiteral("A's certificates"));
        QCOMPARE(got[2].body, QStringLiteral("A out"));
        // Another reader starts a notification of its own, with a different id.
        QCOMPARE(got[3].replacesId, 0u);
        QVERIFY(got[3].id != got[0].id);

        // Only the certificate notice stays (not transient), and only the removal is grouped as
        // device.removed; every notice carries the same desktop entry, summary and application
        // name.
        const struct {
            int index;
            const char* category;
            bool transient;
        } expected[] = {{0, "device.added", true},
                        {1, "device.added", false},
                        {2, "device.removed", true},
                        {3, "device.added", true}};
        for (const auto& e : expected) {
            const Notification& n = got[e.index];
            QCOMPARE(n.hints.value(QStringLiteral("category")).toString(),
                     QString::fromLatin1(e.category));
            // A missing transient hint reads as false here.
            QCOMPARE(n.hints.value(QStringLiteral("transient"), false).toBool(), e.transient);
            QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                     QStringLiteral("pylon"));
            QCOMPARE(n.summary, kSummary);
            QCOMPARE(n.appName, kApp);
            // The actions list pairs a key with its label, so two entries mean one action, keyed
            // default.
            QVERIFY(n.actions.size() == 2 && n.actions[0] == QStringLiteral("default"));
        }
        QVERIFY(fallen.isEmpty());
    }

    // Nobody owns the service: every notice goes to the popup, once.
    void noServiceFallsBackToThePopup() {
        SessionBus bus;
        if (!bus.isUp()) {
            QSKIP(qPrintable(bus.why()));
        }
        Connection pylonSide(bus.address());
        QStringList fallen;
        DesktopNotices notices(pylonSide.bus, kApp, kSummary,
                               [&fallen](const QString& text) { fallen << text; });
        notices.show("Reader A", NoticeKind::Inserted, QStringLiteral("A in"));
        notices.show("Reader A", NoticeKind::Certificate, QStringLiteral("A's certificates"));
        // With nobody owning the service, both notices reach the popup in the order they were
        // shown.
        QTRY_COMPARE_WITH_TIMEOUT(fallen.size(), 2, 20000);
        QCOMPARE(fallen, (QStringList{QStringLiteral("A in"), QStringLiteral("A's certificates")}));
        // The extra wait lets any late second delivery show up, so the size check below proves
        // each notice fell back once.
        QTest::qWait(200);
        QCOMPARE(fallen.size(), 2);
    }

    // Only the default action on a notification these notices sent opens the window; another
    // action, or an id they never received, does nothing.
    void defaultActionOpensTheWindow_data() {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("opens");
        QTest::newRow("ours, default") << true << "default" << true;
        QTest::newRow("ours, another action") << true << "dismiss" << false;
        QTest::newRow("another application's") << false << "default" << false;
    }

    void defaultActionOpensTheWindow() {
        QFETCH(bool, ours);
        QFETCH(QString, action);
        QFETCH(bool, opens);
        SessionBus bus;
        if (!bus.isUp()) {
            QSKIP(qPrintable(bus.why()));
        }
        NotificationService service(bus.address());
        QVERIFY2(service.isUp(), qPrintable(service.why()));
        Connection pylonSide(bus.address());
        // No fallback is needed, because the service is up for this test.
        DesktopNotices notices(pylonSide.bus, kApp, kSummary, {});
        QSignalSpy open(&notices, &DesktopNotices::openRequested);
        notices.show("Reader A", NoticeKind::Inserted, QStringLiteral("A in"));
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 1, 20000);
        // The service's id for the first notification, which the action is later invoked on.
        const uint id = service.received().first().id;
        // A replacement carrying that id shows the tool knows it.
        notices.show("Reader A", NoticeKind::Certificate, QStringLiteral("A's certificates"));
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 2, 20000);
        QCOMPARE(service.received()[1].replacesId, id);
        // For the row that is not ours, the action is invoked on an id the notices never received.
        service.invokeAction(ours ? id : id + 100, action);
        if (opens) {
            QTRY_COMPARE_WITH_TIMEOUT(open.size(), 1, 20000);
        } else {
            // With no signal to wait for, the negative rows wait a fixed half second before
            // checking that nothing was requested.
            QTest::qWait(500);
            QCOMPARE(open.size(), 0);
        }
    }
};

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "tst_desktopnotices.moc"
