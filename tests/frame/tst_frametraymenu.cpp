// The tray menu, the window's menus with and without a tray, hiding to the
// tray, the About box and exit.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <thread>
#include "app/caboutdlg.h"
#include "app/cmsnwnd.h"
#include "app/cpylonview.h"
#include "app/deviceevents.h"
#include "app/frameevents.h"
#include "app/noticepopup.h"
#include "app/pinchangetip.h"
#include "app/trayicons.h"
#include "eventrecorder.h"
#include "framecontext.h"
#include "framesuite.h"
#include "pages/cchangepinpage.h"
#include "tokensimfixture.h"
#include "view/cqlcspsheet.h"

using namespace frame_events;
using namespace frame_suite;

// Each slot builds its own FrameContext over the shared simulated token library from world(),
// drives the frame through a tray command, a menu action, close or minimise, and then checks the
// recorded message boxes, the library calls logged by the simulator and the window's visibility
// and exiting state.
class TestFrameTrayAndExit : public FrameSuite {
    Q_OBJECT

private Q_SLOTS:
    // Each row fixes the answer the confirmation box returns, so one run covers the refused exit
    // and the other the accepted one.
    void exitAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no: keeps running") << false;
        QTest::newRow("yes: clears caches and stops") << true;
    }

    void exitAsksFirst() {
        const QString readerA = fresh("Reader A");
        QFETCH(bool, yes);
        TokenSimFixture& sim = *world();
        sim.addReader(readerA);
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, readerA));
        // The log is cleared after the frame's startup registration, so the entries checked below
        // come only from the exit command.
        sim.clearCallLog();
        *f.answer = yes ? pylon::BoxAnswer::Yes : pylon::BoxAnswer::No;

        // The answer is set before the command runs, and the box list is read straight after it,
        // so the question is asked and answered inside this call.
        f.frame->runTrayCommand(TrayMenu::kExitCommand);
        const auto boxes = f.shownBoxes();
        QCOMPARE(boxes.size(), size_t(1));
        // The question is the confirmation text and the device name joined by one space, as "%s
        // %s" lays them out.
        QCOMPARE(boxes[0].text, pylon::compose("%s %s", {f.text("MainFrm", "IDS_CONFIRM_EXIT"),
                                                         f.ctx.values.DeviceName}));
        QCOMPARE(boxes[0].buttons, pylon::BoxButtons::YesNo);
        QCOMPARE(boxes[0].icon, pylon::BoxIcon::Question);
        QCOMPARE(boxes[0].caption, f.ctx.values.WindowTitle);
        // The box is owned by the frame, so it is modal to the window and not to the whole system.
        QCOMPARE(boxes[0].owner, f.frame.get());
        QCOMPARE(f.frame->exiting(), yes);

        const QStringList clears{QStringLiteral("PYClearAllCachedPin"),
                                 QStringLiteral("CSPUnAllIECert"),
                                 QStringLiteral("PYClearCachedCSP")};
        QStringList called = sim.calledEntries();
        // Only the three cache-clearing entries are kept, in the order they were called, so the
        // comparison checks that each ran, and in that order, on yes, and that none ran on no.
        called.removeIf([&](const QString& e) { return !clears.contains(e); });
        QCOMPARE(called, yes ? clears : QStringList{});

        // After exit has begun a token's arrival reaches nothing.
        sim.insertNew(tokenSpec(freshId("late")), readerA);
        // After an accepted exit there is nothing positive to wait for, so a fixed wait is
        // followed by checks that the icon stayed hidden and no registration happened.
        if (yes) {
            QTest::qWait(800);
            QVERIFY(!f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
            QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
        } else {
            QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        }
    }

    // Four commands with a separator before exit give five actions.
    void trayMenuHoldsFourCommands() {
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("HWName"), QStringLiteral("Acme Key"));
        // The autostart item reads and writes the user's configuration.
        QTemporaryDir config;
        // isNull tells an unset variable apart from an empty one, so the guard either unsets it or
        // restores the exact old value.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The autostart entry then goes to a fresh temporary directory and the user's real
        // configuration is never touched.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const auto restore = qScopeGuard([&] {
            oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME")
                               : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        FrameContext f;
        QVERIFY(f.createFrame());
        QMenu menu;
        f.frame->fillTrayMenu(menu);
        const QList<QAction*> actions = menu.actions();
        // Index 3 is the separator, so exit is at index 4.
        QCOMPARE(actions.size(), 5);
        QCOMPARE(TrayMenu::commandOf(actions[0]), TrayMenu::kShowCommand);
        QCOMPARE(TrayMenu::commandOf(actions[1]), TrayMenu::kRefreshCommand);
        QCOMPARE(TrayMenu::commandOf(actions[2]), TrayMenu::kAutostartCommand);
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(TrayMenu::commandOf(actions[4]), TrayMenu::kExitCommand);
        QCOMPARE(menu.defaultAction(), actions[0]);
        QVERIFY(actions[0]->font().bold());
        // The label is the open text, the HWName value set above, the manage-tool text and the
        // "(&O)" mnemonic, joined as shown: for example "<open> Acme Key <manage>(&O)".
        QCOMPARE(actions[0]->text(), f.text("MainFrm", "IDS_OPEN") + QStringLiteral(" Acme Key ") +
                                         f.text("MainFrm", "IDS_MANAGE_TOOL") +
                                         QStringLiteral("(&O)"));
        QCOMPARE(actions[1]->text(), f.text("MainFrm", "ID_REFRESH_MENU"));
        QCOMPARE(actions[2]->text(), f.text("MainFrm", "ID_AUTOSTART_MENU"));
        QCOMPARE(actions[4]->text(), f.text("MainFrm", "ID_EXIT_MENU"));

        // The check item follows the user's autostart entry both ways.
        const QString entry = config.filePath(QStringLiteral("autostart/pylon.desktop"));
        QVERIFY(actions[2]->isCheckable());
        // The starting state is read rather than assumed, so the double toggle below ends where it
        // began whatever the directory held.
        const bool before = actions[2]->isChecked();
        f.frame->runTrayCommand(TrayMenu::kAutostartCommand);
        // A newly filled menu is compared each time, because the check mark reflects the entry's
        // state when the menu is filled.
        QMenu again;
        f.frame->fillTrayMenu(again);
        QCOMPARE(again.actions()[2]->isChecked(), !before);
        // The file is only checked after a toggle that switched autostart on.
        if (!before) {
            QVERIFY(QFile::exists(entry));
        }
        f.frame->runTrayCommand(TrayMenu::kAutostartCommand);
        QMenu back;
        f.frame->fillTrayMenu(back);
        QCOMPARE(back.actions()[2]->isChecked(), before);

        f.frame->runTrayCommand(TrayMenu::kShowCommand);
        QVERIFY(f.frame->isVisible());
    }

    void trayRefreshWithdrawsAndRegistersAgain() {
        const QString reader = fresh("Refresh Reader");
        TokenSimFixture& sim = *world();
        sim.insertNew(tokenSpec(freshId("refreshed")), reader);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_COMPARE(comboItems(*f.frame), QStringList{reader});
        QTRY_VERIFY(!sim.registrations().empty());
        sim.clearCallLog();

        // The refresh is posted, so it waits for the event loop.
        f.frame->runTrayCommand(TrayMenu::kRefreshCommand);
        // Posted: nothing happens before the loop runs.
        QCOMPARE(sim.callCount(QStringLiteral("CSPUnAllIECert")), 0);
        // The QTRY waits run the event loop: the refresh withdraws every certificate once, then
        // registers the token's reader again once.
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPUnAllIECert")), 1);
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), reader), 1);
        QVERIFY(!sim.registrations().empty());
    }

    void closeAndMinimiseHideTheFrame_data() {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("close") << false;
        QTest::newRow("minimise") << true;
    }

    // With a tray, closing or minimising only hides the frame; the soft keyboard is marked hidden
    // and its widget is deleted.
    void closeAndMinimiseHideTheFrame() {
        QFETCH(bool, minimise);
        TokenSimFixture& sim = *world();
        FrameContext f;
        QVERIFY(f.createFrame());
        // The frame is shown first so that its hiding can be observed.
        f.frame->runTrayCommand(TrayMenu::kShowCommand);
        // The QPointer becomes null when the widget is deleted, which lets the test wait for the
        // deletion below.
        QPointer<QWidget> keyboard = new QWidget;
        keyboard->show();
        f.ctx.keyboard.SoftKeyboardWindow = keyboard;
        f.ctx.keyboard.SoftKeyboardShown = true;

        if (minimise) {
            f.frame->showMinimized();
        } else {
            // close() returns false because the close is refused and the frame is hidden instead.
            QVERIFY(!f.frame->close());
        }
        QTRY_VERIFY(!f.frame->isVisible());
        QVERIFY(!f.frame->exiting());
        // No confirmation is asked when the frame only hides.
        QVERIFY(f.shownBoxes().empty());
        QVERIFY(!f.ctx.keyboard.SoftKeyboardShown);
        QTRY_VERIFY(keyboard.isNull());
    }

    void withoutATrayTheWindowOffersExit_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::addColumn<bool>("yes");
        QTest::newRow("menu, no") << false << false;
        QTest::newRow("menu, yes") << false << true;
        QTest::newRow("close, no") << true << false;
        QTest::newRow("close, yes") << true << true;
    }

    // Without a tray nothing else can end the tool: the window's menu has
    // the exit command and closing the window asks the same question.
    void withoutATrayTheWindowOffersExit() {
        QFETCH(bool, byClosing);
        QFETCH(bool, yes);
        TokenSimFixture& sim = *world();
        FrameContext f;
        // With false the frame is an ordinary window whose menu ends in exit, unlike the tool
        // window that true gives.
        QVERIFY(f.createFrame(false));
        f.frame->show();
        // An ordinary window: a tool window gets no taskbar button.
        QCOMPARE(f.frame->windowType(), Qt::Window);
        *f.answer = yes ? pylon::BoxAnswer::Yes : pylon::BoxAnswer::No;
        sim.clearCallLog();

        if (byClosing) {
            f.frame->close();
        } else {
            // The exit item is the last entry of the window's first menu.
            const QList<QAction*> items = f.frame->menuBar()->actions()[0]->menu()->actions();
            QAction* exit = items.last();
            QCOMPARE(exit->text(), f.text("MainFrm", "ID_EXIT_MENU"));
            QCOMPARE(TrayMenu::commandOf(exit), TrayMenu::kExitCommand);
            exit->trigger();
        }
        const auto boxes = f.shownBoxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, pylon::compose("%s %s", {f.text("MainFrm", "IDS_CONFIRM_EXIT"),
                                                         f.ctx.values.DeviceName}));
        QCOMPARE(boxes[0].buttons, pylon::BoxButtons::YesNo);
        QCOMPARE(f.frame->exiting(), yes);
        // An accepted exit hides the window; a refused one leaves it shown.
        QCOMPARE(f.frame->isVisible(), !yes);
        // The PIN cache is cleared once, and only when the exit is accepted.
        QCOMPARE(sim.callCount(QStringLiteral("PYClearAllCachedPin")), yes ? 1 : 0);
    }

    void withATrayTheWindowMenuHasNoExit() {
        FrameContext f;
        QVERIFY(f.createFrame(true));
        f.frame->show();
        // With a tray the frame is a tool window, so its only way back is the tray icon.
        QCOMPARE(f.frame->windowType(), Qt::Tool);
        const QList<QAction*> items = f.frame->menuBar()->actions()[0]->menu()->actions();
        // With a tray the menu holds About alone, because exit is offered from the tray.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->data().toInt(), CMainFrame::kAboutCommand);
    }

    // A signal or the end of the session: the exit's calls, no question.
    void exitWithoutAskingRunsTheShutdownCalls() {
        const QString reader = fresh("Ending Reader");
        TokenSimFixture& sim = *world();
        sim.insertNew(tokenSpec(freshId("ending")), reader);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(!sim.registrations().empty());
        sim.clearCallLog();
        // No box is shown, yet the same three clearing calls run in the same order as an accepted
        // exit.
        f.frame->exitWithoutAsking();
        QVERIFY(f.shownBoxes().empty());
        QVERIFY(f.frame->exiting());
        QStringList called = sim.calledEntries();
        const QStringList clears{QStringLiteral("PYClearAllCachedPin"),
                                 QStringLiteral("CSPUnAllIECert"),
                                 QStringLiteral("PYClearCachedCSP")};
        called.removeIf([&](const QString& e) { return !clears.contains(e); });
        QCOMPARE(called, clears);
        // The token registered at startup is withdrawn and the CSP cache is left empty.
        QVERIFY(sim.registrations().empty());
        QVERIFY(!sim.cache().cspCache);
    }

    void aboutDialogShowsTheLanguageTexts() {
        TokenSimFixture& sim = *world();
        FrameContext f;
        QVERIFY(f.createFrame());
        f.frame->show();
        const QList<QAction*> menus = f.frame->menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        // The menu title and its item are compared with the "MainFrm" language texts.
        QCOMPARE(menus[0]->text(), f.text("MainFrm", "IDS_MAINFRM_MENU_0"));
        const QList<QAction*> items = menus[0]->menu()->actions();
        QCOMPARE(items[0]->text(), f.text("MainFrm", "IDS_MAINFRM_MENU_SUB_0"));
        QCOMPARE(items[0]->data().toInt(), CMainFrame::kAboutCommand);

        // The dialog is built directly, not opened through the menu, so its texts can be checked
        // without running it modally.
        CAboutDlg about(f.ctx, f.frame.get());
        QCOMPARE(about.windowTitle(), f.text("AboutDlg", "ABOUT_DLG_TITLE"));
        const std::pair<const char*, const char*> labels[] = {
            {"addressLabel", "IDC_STATIC_ADDR"},
            {"companyLabel", "IDC_STATIC_MXRANAME"},
            {"emailLabel", "IDC_STATIC_MXRAEMAIL"},
            {"phoneLabel", "IDC_STATIC_MXRATEL"},
            {"urlLabel", "IDC_STATIC_URL"}};
        for (const auto& [name, key] : labels) {
            // Labels are found by object name; a missing one fails and names the label.
            const auto* label = about.findChild<QLabel*>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), f.text("AboutDlg", key));
        }
        QCOMPARE(about.findChild<QPushButton*>(QStringLiteral("okButton"))->text(),
                 f.text("AboutDlg", "IDOK"));
    }

    // The window and the tray show the installed icon, compiled in from
    // res/icons at the small sizes it is shipped in (the large ones would
    // only be decoded and kept); nothing is drawn instead.
    void windowShowsTheInstalledIcon() {
        FrameContext f;
        QVERIFY(f.createFrame());
        const QIcon icon = f.frame->windowIcon();
        // The list is compared with availableSizes in order, so the icon must hold exactly these
        // six sizes, smallest first.
        const QList<int> sizes{16, 22, 24, 32, 48, 64};
        QList<QSize> expected;
        for (const int size : sizes) {
            expected << QSize(size, size);
        }
        QCOMPARE(icon.availableSizes(), expected);
        for (const int size : sizes) {
            // PYLON_SOURCE_DIR is pasted into the literal, so the installed file is read from the
            // source tree.
            const QString file =
                QStringLiteral(PYLON_SOURCE_DIR "/res/icons/pylon-%1.png").arg(size);
            const QImage installed(file);
            // A null image means the file could not be read, and the failure message names the
            // path.
            QVERIFY2(!installed.isNull(), qPrintable(file));
            // Compared as the pixmap holds them (premultiplied), so rounding
            // of half-transparent edges cannot differ.
            constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;
            QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(kFormat),
                     installed.convertToFormat(kFormat));
        }
    }
};

// qExec runs every slot and data row, returning zero when all pass and non-zero otherwise.
int runFrameTrayAndExit(int argc, char** argv) {
    TestFrameTrayAndExit suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_frametraymenu.moc"
