// The tray over D-Bus, as on Plasma and GNOME: with a StatusNotifierWatcher
// and a host on the session bus (and no XEmbed tray) the real binary puts its
// icon there as a StatusNotifierItem, starts hidden, answers its menu over
// com.canonical.dbusmenu, takes the item off with the last token and leaves
// none behind when it ends.
#include "notifierwatcher.h"
#include "sessionbus.h"
#include "trayitemclient.h"

#include "boxanswerer.h"
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/prctl.h>

using pylon::test::TokenSimFixture;
using pylon::test::waitUntil;

namespace {

const QString kTitle = QStringLiteral("Pylon Tray Bus Check");
const QString kHardware = QStringLiteral("Acme Key");
const QString kReader = QStringLiteral("Tray Bus Reader");
const QString kTokenId = QStringLiteral("traybus-token");
// Generous: the sanitizer builds start and answer several times slower.
constexpr int kWaitMs = 60000;

// The English texts (pylon runs in the C locale) with mnemonic marks dropped,
// as a host shows them.
QString menuText(const char* key) {
    return pylon::ini::readProfileString(
               TokenSimFixture::binDir() + QStringLiteral("/tokensim-lang/0409.ini"),
               QStringLiteral("MainFrm"), QString::fromLatin1(key))
        .remove(QLatin1Char('&'));
}

QString openText() {
    return menuText("IDS_OPEN") + QLatin1Char(' ') + kHardware + QLatin1Char(' ') +
           menuText("IDS_MANAGE_TOOL") + QStringLiteral("(O)");
}

// A desktop whose tray is on the session bus only: Xvfb without an XEmbed
// tray host, a private bus, and a watcher with its host on it. Torn down in
// reverse: the bus outlives its clients, the X server the bus.
struct Desktop {
    XSession x{false};
    SessionBus bus;
    NotifierWatcher watcher{bus.address()};
    TrayItemClient client{bus.address()};

    QString whyNotUp() const {
        if (!x.isUp()) {
            return x.why();
        }
        if (!bus.isUp()) {
            return bus.why();
        }
        if (!watcher.isUp()) {
            return watcher.why();
        }
        return client.isConnected() ? QString() : QStringLiteral("no client connection");
    }
};

// One running pylon on that desktop, with its own TMPDIR and runtime
// directory, its boxes answered (Yes) as a user would.
struct Running {
    explicit Running(const Desktop& desktop) {
        QProcessEnvironment env = desktop.x.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.bus.address());
        // No accessibility bus: the private bus starts nothing on demand, and
        // GTK-style bridges are told to stay away.
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("TMPDIR"), dirs.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dirs.path());
        // The autostart entry goes here, never into the user's own, and no
        // system entry decides the check item's state.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dirs.filePath(QStringLiteral("xdg")));
        process.setProcessEnvironment(env);
        // Its warnings and any sanitizer report show in the test log.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(TokenSimFixture::binDir() + QStringLiteral("/pylon"), {});
        if (process.waitForStarted(10000)) {
            answerer = std::make_unique<BoxAnswerer>(desktop.x, process.processId());
        }
    }
    ~Running() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QString configHome() const { return dirs.filePath(QStringLiteral("config")); }
    QStringList boxes() const { return answerer ? answerer->texts() : QStringList(); }

    QTemporaryDir dirs;
    QProcess process;
    std::unique_ptr<BoxAnswerer> answerer;
};

bool oneItem(const QList<NotifierWatcher::Item>& items) {
    return items.size() == 1;
}

bool noItem(const QList<NotifierWatcher::Item>& items) {
    return items.isEmpty();
}

}  // namespace

class TestE2eTrayDbus : public QObject {
    Q_OBJECT

    std::unique_ptr<TokenSimFixture> sim_;

    // A fresh backend world with one token in, the window's title and the
    // hardware name (part of the open entry's label) set.
    bool prepare() {
        sim_.reset();
        sim_ = std::make_unique<TokenSimFixture>();
        if (!sim_->isValid() || !sim_->setConfig(QStringLiteral("UserTitle"), kTitle) ||
            !sim_->setConfig(QStringLiteral("HWName"), kHardware)) {
            return false;
        }
        tokensim::TokenSpec recipe;
        recipe.id = kTokenId;
        recipe.pinTag = tokensim::PinTag::One;
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        return sim_->insertNew(recipe, kReader) == kReader;
    }

    // Start-up is over once the token's certificates are registered and its
    // reader is watched.
    bool startedUp() { return pylon::test::waitForStartUp(*sim_, kReader, kWaitMs); }

    // The item's menu path, checked to be a real menu.
    static QString menuPath(TrayItemClient& client, const NotifierWatcher::Item& item) {
        const QVariantMap properties = client.itemProperties(item.service, item.path);
        return properties.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    }

    // Picks the entry labelled text in the item's menu, as a host does.
    static bool pick(TrayItemClient& client, const NotifierWatcher::Item& item,
                     const QString& text) {
        const QString path = menuPath(client, item);
        const std::optional<TrayItemClient::MenuEntry> layout =
            client.menuLayout(item.service, path);
        if (!layout) {
            qWarning() << "no menu layout at" << path << client.why();
            return false;
        }
        const std::optional<TrayItemClient::MenuEntry> entry =
            TrayItemClient::findByLabel(*layout, text);
        if (!entry) {
            qWarning() << "no menu entry" << text << "at" << path;
            return false;
        }
        return client.click(item.service, path, entry->id);
    }

private Q_SLOTS:
    void cleanupTestCase() { sim_.reset(); }

    // The host takes the icon: an item with an icon, the tool's title as
    // tip and a menu of the tray's commands; the window stays hidden, as the
    // tray is there to lead to it.
    void itemRegistersAndTheWindowStaysHidden() {
        Desktop desktop;
        if (const QString why = desktop.whyNotUp(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QVERIFY(prepare());
        Running pylon(desktop);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY2(desktop.watcher.waitForItems(oneItem, kWaitMs), "no item registered");
        const NotifierWatcher::Item item = desktop.watcher.items().first();
        QVERIFY(desktop.client.hasOwner(item.service));

        const QVariantMap properties = desktop.client.itemProperties(item.service, item.path);
        QVERIFY2(!properties.isEmpty(), qPrintable(desktop.client.why()));
        QCOMPARE(properties.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QVERIFY(!properties.value(QStringLiteral("Title")).toString().isEmpty());
        QCOMPARE(TrayItemClient::toolTipTitle(properties.value(QStringLiteral("ToolTip"))), kTitle);
        const QList<TrayItemClient::Image> images =
            TrayItemClient::images(properties.value(QStringLiteral("IconPixmap")));
        QVERIFY2(
            !images.isEmpty() || !properties.value(QStringLiteral("IconName")).toString().isEmpty(),
            "neither an icon pixmap nor an icon name");
        for (const TrayItemClient::Image& image : images) {
            QVERIFY(image.width > 0 && image.height > 0);
            QCOMPARE(image.argb.size(), qsizetype(4) * image.width * image.height);
        }

        const QString path =
            properties.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QVERIFY2(!path.isEmpty() && path != QStringLiteral("/NO_DBUSMENU"),
                 qPrintable(QStringLiteral("no dbusmenu menu on the item: ") + path));
        const std::optional<TrayItemClient::MenuEntry> layout =
            desktop.client.menuLayout(item.service, path);
        QVERIFY2(layout, qPrintable(desktop.client.why()));
        for (const QString& text : {openText(), menuText("ID_REFRESH_MENU"),
                                    menuText("ID_AUTOSTART_MENU"), menuText("ID_EXIT_MENU")}) {
            QVERIFY2(TrayItemClient::findByLabel(*layout, text), qPrintable(text));
        }

        QThread::msleep(500);  // room for a late show
        QVERIFY(desktop.x.findWindows(kTitle, true).isEmpty());
        QCOMPARE(pylon.process.state(), QProcess::Running);
    }

    void openEntryShowsTheWindow_data() {
        QTest::addColumn<bool>("byActivate");
        QTest::newRow("the menu's open entry") << false;
        // Plasma sends Activate on a left click, GNOME's extension on a
        // double click; Qt reports it as a single trigger.
        QTest::newRow("Activate on the item") << true;
    }

    void openEntryShowsTheWindow() {
        QFETCH(bool, byActivate);
        Desktop desktop;
        if (const QString why = desktop.whyNotUp(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QVERIFY(prepare());
        Running pylon(desktop);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY2(desktop.watcher.waitForItems(oneItem, kWaitMs), "no item registered");
        QVERIFY(desktop.x.findWindows(kTitle, true).isEmpty());

        const NotifierWatcher::Item item = desktop.watcher.items().first();
        if (byActivate) {
            QVERIFY2(desktop.client.activate(item.service, item.path),
                     qPrintable(desktop.client.why()));
        } else {
            QVERIFY(pick(desktop.client, item, openText()));
        }
        QVERIFY2(desktop.x.waitForWindow(kTitle, true, kWaitMs), "the window never showed");
        QCOMPARE(pylon.process.state(), QProcess::Running);
    }

    // The check entry switches starting at login, and the menu a host asks
    // for again shows the new state on the same entry.
    void startAtLoginEntryFollowsTheSetting() {
        Desktop desktop;
        if (const QString why = desktop.whyNotUp(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QVERIFY(prepare());
        Running pylon(desktop);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY2(desktop.watcher.waitForItems(oneItem, kWaitMs), "no item registered");
        const NotifierWatcher::Item item = desktop.watcher.items().first();
        const QString path = menuPath(desktop.client, item);
        const QString text = menuText("ID_AUTOSTART_MENU");
        const QString entryFile = pylon.configHome() + QStringLiteral("/autostart/pylon.desktop");
        const auto entry = [&] {
            const std::optional<TrayItemClient::MenuEntry> layout =
                desktop.client.menuLayout(item.service, path);
            return layout ? TrayItemClient::findByLabel(*layout, text) : std::nullopt;
        };
        const auto checked = [](const TrayItemClient::MenuEntry& e) {
            return e.properties.value(QStringLiteral("toggle-state")).toInt() == 1;
        };

        const std::optional<TrayItemClient::MenuEntry> before = entry();
        QVERIFY2(before, qPrintable(desktop.client.why()));
        QCOMPARE(before->properties.value(QStringLiteral("toggle-type")).toString(),
                 QStringLiteral("checkmark"));
        const bool initially = checked(*before);

        for (const bool on : {!initially, initially}) {
            QVERIFY(desktop.client.click(item.service, path, before->id));
            if (on) {
                // Switching on always writes the user's own entry.
                QVERIFY2(waitUntil([&] { return QFile::exists(entryFile); }, kWaitMs),
                         "no autostart entry written");
            }
            std::optional<TrayItemClient::MenuEntry> now;
            QVERIFY(waitUntil(
                [&] {
                    now = entry();
                    return now && checked(*now) == on;
                },
                kWaitMs));
            QCOMPARE(now->id, before->id);
        }
    }

    void endingLeavesNoItem_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("exit entry (asks, answered Yes)") << true;
        QTest::newRow("SIGTERM (no question)") << false;
    }

    // Either way out runs the exit's shutdown calls and takes the item off
    // the bus with the process.
    void endingLeavesNoItem() {
        QFETCH(bool, byMenu);
        Desktop desktop;
        if (const QString why = desktop.whyNotUp(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QVERIFY(prepare());
        Running pylon(desktop);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY2(desktop.watcher.waitForItems(oneItem, kWaitMs), "no item registered");
        const NotifierWatcher::Item item = desktop.watcher.items().first();

        if (byMenu) {
            QVERIFY(pick(desktop.client, item, menuText("ID_EXIT_MENU")));
        } else {
            QCOMPARE(::kill(pid_t(pylon.process.processId()), SIGTERM), 0);
        }
        QVERIFY(pylon.process.waitForFinished(kWaitMs));
        QCOMPARE(pylon.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pylon.process.exitCode(), 0);
        QVERIFY(sim_->registrations().empty());
        QVERIFY2(desktop.watcher.waitForItems(noItem, kWaitMs), "the item outlived the tool");
        QVERIFY(!desktop.client.hasOwner(item.service));
        const QStringList boxes = pylon.boxes();
        if (byMenu) {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].contains(menuText("IDS_CONFIRM_EXIT")), qPrintable(boxes[0]));
        } else {
            QVERIFY(boxes.isEmpty());
        }
    }

    // The icon is there only while a token is: the last one out takes the
    // item off the bus, the next one in puts it back.
    void lastTokenOutTakesTheItemOff() {
        Desktop desktop;
        if (const QString why = desktop.whyNotUp(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QVERIFY(prepare());
        Running pylon(desktop);
        QVERIFY(pylon.process.waitForStarted(10000));
        QVERIFY2(startedUp(), "start-up never finished");
        QVERIFY2(desktop.watcher.waitForItems(oneItem, kWaitMs), "no item registered");
        const NotifierWatcher::Item first = desktop.watcher.items().first();
        const int registrations = desktop.watcher.registrations();

        QVERIFY(sim_->remove(kReader));
        QVERIFY2(desktop.watcher.waitForItems(noItem, kWaitMs), "the item stayed");
        QVERIFY(!desktop.client.hasOwner(first.service));
        QCOMPARE(pylon.process.state(), QProcess::Running);

        QCOMPARE(sim_->insert(kTokenId, kReader), kReader);
        QVERIFY2(desktop.watcher.waitForItems(oneItem, kWaitMs), "the item never came back");
        QVERIFY(desktop.watcher.registrations() > registrations);
        const NotifierWatcher::Item again = desktop.watcher.items().first();
        QCOMPARE(desktop.client.itemProperties(again.service, again.path)
                     .value(QStringLiteral("Status"))
                     .toString(),
                 QStringLiteral("Active"));
        QVERIFY(desktop.x.findWindows(kTitle, true).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eTrayDbus)
#include "tst_e2e_traydbus.moc"
