// The main frame on the virtual backend: start-up, insertion and removal as
// the device library reports them on its own threads, the PIN-change
// reminder, the tray menu and exit.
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
#include "pages/cchangepinpage.h"
#include "tokensimfixture.h"
#include "view/cqlcspsheet.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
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

using pylon::test::TokenSimFixture;
using namespace frame_events;

namespace {

// Builds a token whose id is also its label, with one container named "c-" plus the id unless
// withContainer is false.
tokensim::TokenSpec tokenSpec(const QString& id, tokensim::PinTag tag = tokensim::PinTag::One,
                              bool withContainer = true) {
    tokensim::TokenSpec recipe;
    recipe.id = id;
    recipe.label = id;
    recipe.pinTag = tag;
    if (withContainer) {
        // Tests find a token's certificate registration by this name: id "second-3" gives
        // container "c-second-3".
        recipe.containers.push_back({QStringLiteral("c-") + id});
    }
    return recipe;
}

// Returns the device combo box's texts in order; the loop tests the pointer first, so a frame with
// no deviceComboBox gives an empty list.
QStringList comboItems(const CMainFrame& frame) {
    QStringList items;
    const auto* combo = frame.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
    for (int i = 0; combo && i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// A reader name no earlier test used: the device library keeps what it last
// saw per reader name across state directories.
QString fresh(const char* base) {
    // Shared by every call and never reset, so the first call gives "Reader A 1" and the next
    // call, with any base, ends in 2.
    static int serial = 0;
    return QStringLiteral("%1 %2").arg(QLatin1String(base)).arg(++serial);
}

// A path whose directory cannot exist, for DeviceEvents set up with no URL list file.
QString missingUrlSet() {
    return QStringLiteral("/nonexistent/URLSet.ini");
}

// Uses the same serial as fresh, with spaces turned into hyphens: after two earlier calls,
// freshId("tok") gives "tok-3".
QString freshId(const char* base) {
    return fresh(base).replace(QLatin1Char(' '), QLatin1Char('-'));
}

// The start-up enumeration runs on the frame's worker: a token inserted
// before its reader is registered would go unseen.
bool registered(const TokenSimFixture& sim, const QString& reader) {
    // Spins the event loop for up to 20 s until the library has logged a callback registration for
    // this reader; false on timeout.
    return QTest::qWaitFor(
        [&] { return sim.callCount(QStringLiteral("QLSetDevChgFunc"), reader) > 0; }, 20000);
}

// Where the first call of entry (for reader, when given) is in the call log.
qsizetype indexOfCall(const TokenSimFixture& sim, const char* entry, const QString& reader = {}) {
    // The log is copied once, so positions stay fixed during the search; an empty reader matches
    // every entry of that name.
    const auto log = sim.callLog();
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log[i].entry == QLatin1String(entry) && (reader.isEmpty() || log[i].reader == reader)) {
            return i;
        }
    }
    // A missing call gives -1, below any real position, so a `<` check between two looked-up calls
    // fails when the later one never happened.
    return -1;
}

// view()->sheet() stays null until the frame first shows (see
// sheetIsBuiltWhenTheWindowFirstShows), so this is only called on a frame that has been shown.
bool onPinPage(const CMainFrame& frame) {
    return qobject_cast<CChangePINPage*>(frame.view()->sheet()->currentWidget()) != nullptr;
}

}  // namespace

// Each test builds its own FrameContext and frame on the shared world. It names readers and tokens
// with fresh and freshId, so what the library remembers about earlier names cannot leak into it,
// and cleanup takes every token out afterwards.
class TestFrame : public QObject {
    Q_OBJECT

    // One state directory for the whole run: the device library's watcher
    // does not follow a switch to another directory once it has started.
    // Tests use reader names and token ids of their own instead.
    std::unique_ptr<TokenSimFixture> world_;

private Q_SLOTS:
    void initTestCase() {
        world_ = std::make_unique<TokenSimFixture>();
        // Both the device and the command library must have loaded from the virtual backend;
        // without either, every test in the class is skipped.
        if (!FrameContext::binding().isDeviceLoaded() ||
            !FrameContext::binding().isCommandLoaded()) {
            QSKIP("the virtual backend is not built");
        }
    }

    // Each test starts with an empty call log, so its counts and log positions cover only its own
    // calls.
    void init() { world_->clearCallLog(); }

    // Tokens out, faults and settings gone: the next test starts with empty readers.
    void cleanup() {
        // Only readers that hold a token are touched; the readers themselves stay registered in
        // the store.
        for (const tokensim::Reader& reader : world_->store().readers()) {
            if (!reader.token.isEmpty()) {
                world_->remove(reader.name);
            }
        }
        // Otherwise faults, the notice mode and the hardware name that a test sets would carry
        // into the next test.
        world_->clearFaults();
        world_->unsetConfig(QStringLiteral("MsnType"));
        world_->unsetConfig(QStringLiteral("HWName"));
    }

    void cleanupTestCase() {
        // Library threads end here, while the process (and its crypto
        // library's per-thread state) is still whole.
        FrameContext::binding().release();
        world_.reset();
    }

    // With a single empty reader, start-up must post nothing: no tray icon of either kind, no
    // notice and no message box.
    void startsHiddenWithoutIconWhenNoTokenIsIn() {
        const QString emptyReader = fresh("Empty Reader");
        TokenSimFixture& sim = *world_;
        sim.addReader(emptyReader);
        FrameContext f;
        QVERIFY(f.createFrame());
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        QTest::qWait(300);  // room for anything the start-up might post
        QVERIFY(!f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QVERIFY(!f.frame->trayIcons()->isShown(TrayIconState::kRestoredIcon));
        QCOMPARE(notices.count(), 0);
        QVERIFY(f.shownBoxes().empty());
        // The empty reader is registered, so a later token is seen.
        QTRY_COMPARE(sim.callCount(QStringLiteral("QLSetDevChgFunc"), emptyReader), 1);
    }

    // The settling waits of a token already present run on the worker: the
    // icon is up while that work has not yet reached the library.
    void startUpTokenWorkLeavesTheGuiFree() {
        const QString reader = fresh("Startup Reader");
        TokenSimFixture& sim = *world_;
        sim.insertNew(tokenSpec(freshId("present")), reader);
        FrameContext f;
        // A 3 s settle keeps the token's work waiting on the worker long after the icon is up, so
        // the zero count just below means something.
        QVERIFY(f.createFrame(true, std::chrono::milliseconds(3000)));
        QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        // Read right after the icon appears: the worker is still inside its settle wait, so the
        // library has seen no certificate loading yet.
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
        // The 20 s timeouts leave room for the 3 s settle on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(sim.callCount(QStringLiteral("CSPLoadCertToIE"), reader), 1,
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.callCount(QStringLiteral("QLSetDevChgFunc"), reader), 1,
                                  20000);
        // The library saw the start-up order: withdraw all, the token's
        // work, then the registration of its reader.
        const qsizetype withdrawn = indexOfCall(sim, "CSPUnAllIECert");
        const qsizetype loaded = indexOfCall(sim, "CSPLoadCertToIE", reader);
        QVERIFY(withdrawn >= 0);
        // Because withdrawn was found, a load that never happened (-1) fails here instead of
        // slipping through.
        QVERIFY(withdrawn < loaded);
        QVERIFY(loaded < indexOfCall(sim, "QLSetDevChgFunc", reader));
    }

    // A frame starting in the tray builds no pages; opened later, its sheet
    // shows the token chosen since, in a window of fixed size.
    void sheetIsBuiltWhenTheWindowFirstShows() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world_;
        sim.insertNew(tokenSpec(freshId("early")), readerA);
        sim.addReader(readerB);
        FrameContext f;
        // A short settle, so the first token's start-up work ends quickly.
        QVERIFY(f.createFrame(true, std::chrono::milliseconds(200)));
        // Both readers must be registered before the later insertion, or its arrival would go
        // unreported.
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        const QString later = freshId("later");
        sim.insertNew(tokenSpec(later), readerB);
        // The combo lists reader names, in reader order, once both readers hold tokens.
        QTRY_COMPARE(comboItems(*f.frame), (QStringList{readerA, readerB}));
        // Chosen once its arrival work is done (an earlier refresh may list
        // it before its reader is the current one).
        const auto* combo = f.frame->findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), readerB, 20000);
        QCOMPARE(f.ctx.token.ReaderName, readerB);
        // The frame is still in the tray: the token choice is already made, but no sheet, no label
        // field and no menu bar entries exist yet.
        QVERIFY(f.frame->view()->sheet() == nullptr);
        QVERIFY(f.frame->findChild<QLineEdit*>(QStringLiteral("labelLineEdit")) == nullptr);
        QVERIFY(f.frame->menuBar()->actions().isEmpty());

        // Showing is what builds the sheet, so the checks below run straight away, with no wait.
        f.frame->show();
        QVERIFY(f.frame->view()->sheet() != nullptr);
        QCOMPARE(combo->currentText(), readerB);
        const auto* label = f.frame->findChild<QLineEdit*>(QStringLiteral("labelLineEdit"));
        QVERIFY(label);
        // The label field shows the chosen token's label, which tokenSpec set equal to its id.
        QCOMPARE(label->text(), later);
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(f.frame->minimumSize(), f.frame->maximumSize());
        QVERIFY(f.frame->width() >= f.frame->view()->sheet()->width());
        // The menu bar came with it, once, and the window has room for it.
        QCOMPARE(f.frame->menuBar()->actions().size(), 1);
        QVERIFY(f.frame->height() >=
                f.frame->menuBar()->sizeHint().height() + f.frame->view()->sizeHint().height());
        // Hiding and then showing again must not add a second menu.
        f.frame->hide();
        f.frame->show();
        QCOMPARE(f.frame->menuBar()->actions().size(), 1);
    }

    // The refresh button's work waits behind token work in progress, off
    // the GUI thread, and then withdraws and registers every listed token.
    void refreshAllQueuesBehindTokenWork() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world_;
        sim.insertNew(tokenSpec(freshId("first")), readerA);
        sim.addReader(readerB);
        FrameContext f;
        // A 1.5 s settle keeps readerB's arrival work busy long enough for the refresh to be
        // queued behind it.
        QVERIFY(f.createFrame(true, std::chrono::milliseconds(1500)));
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        QTRY_COMPARE(comboItems(*f.frame), QStringList{readerA});
        // Cleared after start-up, so the counts below see only the arrival and the refresh.
        sim.clearCallLog();

        sim.insertNew(tokenSpec(freshId("second")), readerB);
        // Posted just before the callback takes the lock for its waits.
        QTRY_COMPARE(f.ctx.token.ReaderName, readerB);
        // Called on the GUI thread; the zero count right after shows it returned without doing the
        // withdrawal itself.
        f.frame->view()->OnRefreshAll();
        QCOMPARE(sim.callCount(QStringLiteral("CSPUnAllIECert")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sim.callCount(QStringLiteral("CSPUnAllIECert")), 1, 20000);
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), readerA), 1);
        // calledEntries lists entry names in call order, so comparing their positions gives the
        // order the library saw them in.
        const QStringList called = sim.calledEntries();
        const qsizetype withdrawn = called.indexOf(QStringLiteral("CSPUnAllIECert"));
        // The arrival's registration came first, the refresh's after.
        QVERIFY(called.indexOf(QStringLiteral("CSPLoadCertToIE")) < withdrawn);
        // The first load before the withdrawal is readerB's arrival; a load after it is the
        // refresh registering the tokens again.
        QVERIFY(called.lastIndexOf(QStringLiteral("CSPLoadCertToIE")) > withdrawn);
        QTRY_VERIFY(!sim.registrations().empty());
    }

    // Rows pair the notice mode set through MsnType with the notices expected: mode 1 gives
    // inserted and certificate notices, mode 2 only the certificate one, mode 0 none.
    void insertionShowsIconNoticesAndRefreshes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("insertedNotice");
        QTest::addColumn<bool>("certificateNotice");
        QTest::newRow("mode 1: inserted and certificate") << 1 << true << true;
        QTest::newRow("mode 2: certificate only") << 2 << false << true;
        QTest::newRow("mode 0: no notices") << 0 << false << false;
    }

    // A token present at start-up is already listed; a second token inserted in readerB must be
    // listed, chosen, registered under its container, and bring exactly the notices the mode
    // allows.
    void insertionShowsIconNoticesAndRefreshes() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        QFETCH(int, mode);
        QFETCH(bool, insertedNotice);
        QFETCH(bool, certificateNotice);
        TokenSimFixture& sim = *world_;
        sim.setConfig(QStringLiteral("MsnType"), QString::number(mode));
        const QString first = sim.insertNew(tokenSpec(freshId("first")), readerA);
        sim.addReader(readerB);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QTRY_COMPARE(comboItems(*f.frame), QStringList{first});
        // readerB holds no token yet, so wait for its registration before inserting, or the
        // arrival goes unseen.
        QVERIFY(registered(sim, readerB));

        // Made after start-up, so only notices from the second insertion are counted.
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        const QString second = freshId("second");
        sim.insertNew(tokenSpec(second), readerB);
        QTRY_COMPARE(comboItems(*f.frame), QStringList({first, readerB}));
        // The new token is the chosen one.
        QTRY_COMPARE(f.ctx.token.ReaderName, readerB);
        QCOMPARE(f.frame->findChild<QComboBox*>(QStringLiteral("deviceComboBox"))->currentText(),
                 readerB);

        // Inside this test the name hides the registered() helper; here it holds the library's
        // certificate registrations.
        const auto registered = sim.registrations();
        QVERIFY(
            std::any_of(registered.begin(), registered.end(), [&readerB, &second](const auto& r) {
                // Matched by reader and by the "c-" container that tokenSpec gave the new token.
                return r.reader == readerB && r.container == QStringLiteral("c-") + second;
            }));

        QStringList expected;
        if (insertedNotice) {
            // The inserted notice: reader, the "within" text, the device name and the "inserted"
            // text, joined by spaces.
            expected << pylon::compose("%s %s %s %s",
                                       {readerB, f.text("MainFrm", "IDS_WITHIN"),
                                        f.ctx.values.DeviceName, f.text("MainFrm", "IDS_INSERTED")},
                                       256);
        }
        QStringList seen;
        for (const auto& args : notices) {
            seen << args.at(0).toString();
        }
        // When expected, the certificate notice comes last and names the new token's id; it is
        // checked and then dropped, so what remains can be compared with expected.
        if (certificateNotice) {
            QCOMPARE(seen.size(), expected.size() + 1);
            QVERIFY2(seen.last().contains(second), qPrintable(seen.last()));
            seen.removeLast();
            QVERIFY(f.frame->noticeWindow()->window());
            // The notice window for the certificate carries the popup title.
            QCOMPARE(f.frame->noticeWindow()->window()->windowTitle(), f.ctx.values.PopupTitle);
        }
        // In mode 0 both lists are empty; in mode 2 the only notice seen was the certificate one,
        // removed above.
        QCOMPARE(seen, expected);
    }

    // The icon is the way back to a hidden window: it stays while any
    // listed reader holds a usable token, and goes with the last one.
    void theIconStaysWhileATokenIsIn() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world_;
        // Mode 1, so the removal posts its "removed" notice.
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.insertNew(tokenSpec(freshId("stays")), readerA);
        sim.insertNew(tokenSpec(freshId("goes")), readerB);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QTRY_COMPARE(comboItems(*f.frame).size(), 2);
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        // Cleared so the removal's library calls, checked below, are not mixed with those of
        // start-up.
        sim.clearCallLog();

        QVERIFY(sim.remove(readerB));
        QTRY_COMPARE(comboItems(*f.frame), QStringList{readerA});
        // Exactly one notice, the removed one: both tokens were already in before the spy existed.
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 pylon::compose("%s %s",
                                {f.ctx.values.DeviceName, f.text("MainFrm", "IDS_REMOVED")}, 256));
        // The removal work has asked whether a token is left.
        QTRY_VERIFY(sim.calledEntries().contains(QStringLiteral("PYClearCachedCSP")) &&
                    sim.callCount(QStringLiteral("QLGetDevState"), readerA) > 0);
        QTest::qWait(200);  // whatever the removal posted has been handled
        // readerA's token still counts, so the removal left the icon up.
        QVERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        // The withdrawn token's certificates are gone, the other's stay.
        for (const auto& r : sim.registrations()) {
            // No registration may still point at the removed reader.
            QVERIFY(r.reader != readerB);
        }
        QVERIFY(!sim.registrations().empty());

        // With the last token gone, both the icon and the list empty out.
        QVERIFY(sim.remove(readerA));
        QTRY_VERIFY(!f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QTRY_VERIFY(comboItems(*f.frame).isEmpty());
    }

    // A token whose registration fails gets no certificate notice, and
    // above all not the report of the token before it.
    void failedRegistrationShowsNoCertificateNotice() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world_;
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("2"));
        sim.addReader(readerA);
        sim.addReader(readerB);
        // Only readerB's certificate loading fails; readerA's works, and gives the one notice that
        // the second insertion must not repeat.
        sim.setFault(QStringLiteral("CSPLoadCertToIE"), PY_ERR_STORAGE, readerB);
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);

        const QString first = freshId("first");
        sim.insertNew(tokenSpec(first), readerA);
        // Mode 2 gives a single certificate notice for readerA, naming its token.
        QTRY_COMPARE(notices.count(), 1);
        QVERIFY2(notices.at(0).at(0).toString().contains(first),
                 qPrintable(notices.at(0).at(0).toString()));

        sim.insertNew(tokenSpec(freshId("second")), readerB);
        QTRY_COMPARE(comboItems(*f.frame).size(), 2);
        // The failing load was really attempted, once.
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), readerB), 1);
        QTest::qWait(600);  // the arrival's last wait and its posted messages
        // Still one: the failed load posted no certificate notice, and the earlier token's report
        // was not shown again.
        QCOMPARE(notices.count(), 1);
    }

    // Each row gives the token's app flags, how its PIN flag file is stored, an entry to make
    // fail, and whether a reminder, a flag file afterwards and an error box are expected.
    void pinReminderByFlagFile_data() {
        QTest::addColumn<uint>("appFlags");
        QTest::addColumn<int>("tag");  // tokensim::PinTag
        QTest::addColumn<QString>("createFault");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<bool>("fileAfter");
        QTest::addColumn<bool>("errorBox");
        using T = tokensim::PinTag;
        // A missing file with flags 1 is created and reminds. Flags 5 leave the file alone. A
        // failing creation gives only an error box and leaves no file.
        QTest::newRow("missing file: created, reminder")
            << 1u << int(T::Missing) << "" << true << true << false;
        // A stored 0 byte reminds; a 1, as a byte or as the character '1', does not.
        QTest::newRow("byte 0: reminder") << 1u << int(T::Zero) << "" << true << true << false;
        QTest::newRow("byte 1: none") << 1u << int(T::One) << "" << false << true << false;
        QTest::newRow("char '1': none") << 1u << int(T::CharOne) << "" << false << true << false;
        QTest::newRow("flags 5: not looked at")
            << 5u << int(T::Missing) << "" << false << false << false;
        QTest::newRow("creation fails: error box only")
            << 1u << int(T::Missing) << "QC_CreateFile" << false << false << true;
    }

    // The reminder's decision on its own: no frame, so no arrival work runs
    // the check before the test does.
    void pinReminderByFlagFile() {
        // The check runs on a token inserted into a fresh reader, with an optional fault on one
        // library entry.
        QFETCH(uint, appFlags);
        QFETCH(int, tag);
        QFETCH(QString, createFault);
        QFETCH(bool, reminder);
        QFETCH(bool, fileAfter);
        QFETCH(bool, errorBox);
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world_;
        const QString id = freshId("tok");
        tokensim::TokenSpec recipe = tokenSpec(id, tokensim::PinTag(tag));
        recipe.appFlags = appFlags;
        const QString reader = sim.insertNew(recipe, readerA);
        if (!createFault.isEmpty()) {
            sim.setFault(createFault, PY_ERR_STORAGE);
        }
        FrameContext f;

        // Returns the result code and whether it reminded, and fills ctx.token from the token's
        // data on the way.
        const pylon::PinChangeTip tip = pylon::CheckPinChangeTip(
            f.ctx.api, f.ctx.texts, f.ctx.boxes, f.ctx.token, reader.toUtf8());
        QCOMPARE(tip.result, errorBox ? PY_ERR_STORAGE : PY_OK);
        QCOMPARE(tip.reminded, reminder);
        // AppFlags is filled even when the flag file is not looked at, as with flags 5.
        QCOMPARE(f.ctx.token.AppFlags, uint32_t(appFlags));
        // pinFlag holds a value only when the token has a flag file.
        QCOMPARE(sim.pinFlag(id).has_value(), fileAfter);

        const auto boxes = f.shownBoxes();
        // At most one box: the reminder or the error, never both.
        QCOMPARE(boxes.size(), size_t(reminder || errorBox ? 1 : 0));
        if (reminder) {
            QCOMPARE(boxes[0].text, f.text("MainFrm", "IDS_CHANGEPIN_TIPS"));
            const QString title = f.text("MainFrm", "IDS_MSGBOX_TITLE");
            // An empty caption falls back to the window title.
            QCOMPARE(boxes[0].caption, title.isEmpty() ? f.ctx.values.WindowTitle : title);
            QCOMPARE(boxes[0].icon, pylon::BoxIcon::Information);
            QVERIFY(boxes[0].systemModal);
            QVERIFY(!boxes[0].owner);
        } else if (errorBox) {
            // The error box takes the window title as its caption directly.
            QCOMPARE(boxes[0].text, f.text("MainFrm", "IDS_PINTAG_EFFILE"));
            QCOMPARE(boxes[0].caption, f.ctx.values.WindowTitle);
            QCOMPARE(boxes[0].icon, pylon::BoxIcon::Error);
        }
    }

    void insertingANeverChangedTokenBringsThePinPage() {
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world_;
        sim.addReader(readerA);
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, readerA));
        const QString id = freshId("never-changed");
        // PinTag::Missing means the token has no flag file, the case that reminds.
        sim.insertNew(tokenSpec(id, tokensim::PinTag::Missing), readerA);
        // Waits for the reminder box raised by the arrival work.
        QTRY_COMPARE(f.shownBoxes().size(), size_t(1));
        QCOMPARE(f.shownBoxes()[0].text, f.text("MainFrm", "IDS_CHANGEPIN_TIPS"));
        // The arrival created the flag file while reminding.
        QVERIFY(sim.pinFlag(id).has_value());
        // After the reminder the frame is shown, on the PIN-change page.
        QVERIFY(f.frame->isVisible());
        QVERIFY(onPinPage(*f.frame));
    }

    void exitAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no: keeps running") << false;
        QTest::newRow("yes: clears caches and stops") << true;
    }

    void exitAsksFirst() {
        const QString readerA = fresh("Reader A");
        QFETCH(bool, yes);
        TokenSimFixture& sim = *world_;
        sim.addReader(readerA);
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, readerA));
        // Cleared so only the exit's calls are compared below.
        sim.clearCallLog();
        *f.answer = yes ? pylon::BoxAnswer::Yes : pylon::BoxAnswer::No;

        // The responder answers the box at once, so the checks follow with no wait.
        f.frame->runTrayCommand(TrayMenu::kExitCommand);
        const auto boxes = f.shownBoxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, pylon::compose("%s %s", {f.text("MainFrm", "IDS_CONFIRM_EXIT"),
                                                         f.ctx.values.DeviceName}));
        QCOMPARE(boxes[0].buttons, pylon::BoxButtons::YesNo);
        QCOMPARE(boxes[0].icon, pylon::BoxIcon::Question);
        QCOMPARE(boxes[0].caption, f.ctx.values.WindowTitle);
        // The exit question is owned by the frame, unlike the PIN reminder, which has no owner.
        QCOMPARE(boxes[0].owner, f.frame.get());
        QCOMPARE(f.frame->exiting(), yes);

        const QStringList clears{QStringLiteral("PYClearAllCachedPin"),
                                 QStringLiteral("CSPUnAllIECert"),
                                 QStringLiteral("PYClearCachedCSP")};
        QStringList called = sim.calledEntries();
        // Keeps only the three clearing entries, in call order, so other calls do not disturb the
        // comparison.
        called.removeIf([&](const QString& e) { return !clears.contains(e); });
        // A yes runs the three clears in this order; a no runs none of them.
        QCOMPARE(called, yes ? clears : QStringList{});

        // After exit has begun a token's arrival reaches nothing.
        sim.insertNew(tokenSpec(freshId("late")), readerA);
        // After a yes nothing may happen, so the test waits a fixed 800 ms instead of waiting for
        // a condition.
        if (yes) {
            QTest::qWait(800);
            QVERIFY(!f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
            QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
        } else {
            // After a no, the frame still handles the late arrival and shows its icon.
            QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        }
    }

    void trayMenuHoldsFourCommands() {
        TokenSimFixture& sim = *world_;
        // HWName supplies the device name that appears as " Acme Key " in the first item's text.
        sim.setConfig(QStringLiteral("HWName"), QStringLiteral("Acme Key"));
        // The autostart item reads and writes the user's configuration.
        QTemporaryDir config;
        // qgetenv gives a null array when the variable is unset, so the guard unsets it then
        // instead of setting an empty value.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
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
        // Five actions: four commands and the separator before Exit.
        QCOMPARE(actions.size(), 5);
        QCOMPARE(TrayMenu::commandOf(actions[0]), TrayMenu::kShowCommand);
        QCOMPARE(TrayMenu::commandOf(actions[1]), TrayMenu::kRefreshCommand);
        QCOMPARE(TrayMenu::commandOf(actions[2]), TrayMenu::kAutostartCommand);
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(TrayMenu::commandOf(actions[4]), TrayMenu::kExitCommand);
        // The Show item is the default one and is drawn bold.
        QCOMPARE(menu.defaultAction(), actions[0]);
        QVERIFY(actions[0]->font().bold());
        // Built as the open text, " Acme Key ", the manage-tool text and the "(&O)" mnemonic.
        QCOMPARE(actions[0]->text(), f.text("MainFrm", "IDS_OPEN") + QStringLiteral(" Acme Key ") +
                                         f.text("MainFrm", "IDS_MANAGE_TOOL") +
                                         QStringLiteral("(&O)"));
        QCOMPARE(actions[1]->text(), f.text("MainFrm", "ID_REFRESH_MENU"));
        QCOMPARE(actions[2]->text(), f.text("MainFrm", "ID_AUTOSTART_MENU"));
        QCOMPARE(actions[4]->text(), f.text("MainFrm", "ID_EXIT_MENU"));

        // The check item follows the user's autostart entry both ways.
        const QString entry = config.filePath(QStringLiteral("autostart/pylon.desktop"));
        QVERIFY(actions[2]->isCheckable());
        // The test checks only that the state flips, whatever state it starts in.
        const bool before = actions[2]->isChecked();
        f.frame->runTrayCommand(TrayMenu::kAutostartCommand);
        // A new menu each time, so the check state is read again after the command ran.
        QMenu again;
        f.frame->fillTrayMenu(again);
        QCOMPARE(again.actions()[2]->isChecked(), !before);
        // The desktop entry is checked for existence only when the toggle turned autostart on.
        if (!before) {
            QVERIFY(QFile::exists(entry));
        }
        // A second toggle brings back the starting state.
        f.frame->runTrayCommand(TrayMenu::kAutostartCommand);
        QMenu back;
        f.frame->fillTrayMenu(back);
        QCOMPARE(back.actions()[2]->isChecked(), before);

        f.frame->runTrayCommand(TrayMenu::kShowCommand);
        QVERIFY(f.frame->isVisible());
    }

    void trayRefreshWithdrawsAndRegistersAgain() {
        const QString reader = fresh("Refresh Reader");
        TokenSimFixture& sim = *world_;
        sim.insertNew(tokenSpec(freshId("refreshed")), reader);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_COMPARE(comboItems(*f.frame), QStringList{reader});
        QTRY_VERIFY(!sim.registrations().empty());
        sim.clearCallLog();

        f.frame->runTrayCommand(TrayMenu::kRefreshCommand);
        // Posted: nothing happens before the loop runs.
        QCOMPARE(sim.callCount(QStringLiteral("CSPUnAllIECert")), 0);
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPUnAllIECert")), 1);
        // The refresh registers the token again, once.
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), reader), 1);
        QVERIFY(!sim.registrations().empty());
    }

    void closeAndMinimiseHideTheFrame_data() {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("close") << false;
        QTest::newRow("minimise") << true;
    }

    void closeAndMinimiseHideTheFrame() {
        QFETCH(bool, minimise);
        TokenSimFixture& sim = *world_;
        FrameContext f;
        QVERIFY(f.createFrame());
        f.frame->runTrayCommand(TrayMenu::kShowCommand);
        // QPointer turns null once the widget is deleted, which the last check waits for.
        QPointer<QWidget> keyboard = new QWidget;
        keyboard->show();
        // Set as the soft keyboard, so the test can see the frame close it when it hides.
        f.ctx.keyboard.SoftKeyboardWindow = keyboard;
        f.ctx.keyboard.SoftKeyboardShown = true;

        if (minimise) {
            f.frame->showMinimized();
        } else {
            // With a tray, close() is refused: the frame hides instead and asks nothing.
            QVERIFY(!f.frame->close());
        }
        QTRY_VERIFY(!f.frame->isVisible());
        QVERIFY(!f.frame->exiting());
        QVERIFY(f.shownBoxes().empty());
        QVERIFY(!f.ctx.keyboard.SoftKeyboardShown);
        // The keyboard widget is deleted, not just hidden.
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
        TokenSimFixture& sim = *world_;
        FrameContext f;
        // false makes the frame act as if the platform had no tray.
        QVERIFY(f.createFrame(false));
        f.frame->show();
        // An ordinary window: a tool window gets no taskbar button.
        QCOMPARE(f.frame->windowType(), Qt::Window);
        *f.answer = yes ? pylon::BoxAnswer::Yes : pylon::BoxAnswer::No;
        sim.clearCallLog();

        if (byClosing) {
            f.frame->close();
        } else {
            // Exit is the last item of the window's first menu.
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
        // A yes hides the window as the frame exits; a no leaves it shown.
        QCOMPARE(f.frame->isVisible(), !yes);
        // The PIN cache is cleared only on the way out.
        QCOMPARE(sim.callCount(QStringLiteral("PYClearAllCachedPin")), yes ? 1 : 0);
    }

    void withATrayTheWindowMenuHasNoExit() {
        FrameContext f;
        QVERIFY(f.createFrame(true));
        f.frame->show();
        // With a tray the window is a tool window, and its menu holds only About.
        QCOMPARE(f.frame->windowType(), Qt::Tool);
        const QList<QAction*> items = f.frame->menuBar()->actions()[0]->menu()->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->data().toInt(), CMainFrame::kAboutCommand);
    }

    // A signal or the end of the session: the exit's calls, no question.
    void exitWithoutAskingRunsTheShutdownCalls() {
        const QString reader = fresh("Ending Reader");
        TokenSimFixture& sim = *world_;
        sim.insertNew(tokenSpec(freshId("ending")), reader);
        FrameContext f;
        QVERIFY(f.createFrame());
        // Waits until the token is registered, so the clears below have something to withdraw.
        QTRY_VERIFY(!sim.registrations().empty());
        sim.clearCallLog();
        f.frame->exitWithoutAsking();
        QVERIFY(f.shownBoxes().empty());
        QVERIFY(f.frame->exiting());
        QStringList called = sim.calledEntries();
        const QStringList clears{QStringLiteral("PYClearAllCachedPin"),
                                 QStringLiteral("CSPUnAllIECert"),
                                 QStringLiteral("PYClearCachedCSP")};
        called.removeIf([&](const QString& e) { return !clears.contains(e); });
        QCOMPARE(called, clears);
        // Every registration is withdrawn and the CSP cache is gone.
        QVERIFY(sim.registrations().empty());
        QVERIFY(!sim.cache().cspCache);
    }

    void failingCacheSetUpStopsStartUp_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("PIN cache") << "PYCreateCachedPin";
        QTest::newRow("CSP cache") << "PYCreateCachedCSP";
    }

    void failingCacheSetUpStopsStartUp() {
        QFETCH(QString, entry);
        TokenSimFixture& sim = *world_;
        // If either cache cannot be created, create() refuses.
        sim.setFault(entry, PY_ERR_STORAGE);
        FrameContext f;
        QVERIFY(!f.createFrame());
        // Start-up stops before it lists any reader.
        QCOMPARE(sim.callCount(QStringLiteral("QLListReaders")), 0);
    }

    void failingListingLeavesAWorkingFrame() {
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world_;
        sim.insertNew(tokenSpec(freshId("tok")), readerA);
        sim.setFault(QStringLiteral("QLListReaders"), PY_ERR_STORAGE);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(sim.callCount(QStringLiteral("QLListReaders")) > 0);
        // With no listing, the frame keeps no certificate registration buffer, registers no reader
        // and loads no certificate.
        QTRY_VERIFY(!f.frame->deviceEvents()->hasCertRegistrationBuffer());
        QCOMPARE(sim.callCount(QStringLiteral("QLSetDevChgFunc")), 0);
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
        // A certificate notice without a report shows nothing.
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        // Both notices are posted straight to the frame, the certificate one with no report behind
        // it.
        QCoreApplication::postEvent(
            f.frame.get(), new FrameEvent(WM_SHOW_NOTICE, kNoticeCertificate, readerA.toUtf8()));
        QCoreApplication::postEvent(f.frame.get(),
                                    new FrameEvent(WM_SHOW_NOTICE, 7, readerA.toUtf8()));
        // sendPostedEvents delivers both at once, so the count is checked with no wait.
        QCoreApplication::sendPostedEvents(f.frame.get());
        QCOMPARE(notices.count(), 0);
    }

    void readerNameLimits_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("handled");
        QTest::addColumn<bool>("becomesReaderName");
        // 63 bytes becomes the ReaderName; 64 and 255 bytes are handled but refused for
        // ReaderName; 256 bytes makes both handlers return -1.
        QTest::newRow("63 bytes") << 63 << 0 << true;
        QTest::newRow("64 bytes: refused for ReaderName") << 64 << 0 << false;
        QTest::newRow("255 bytes") << 255 << 0 << false;
        QTest::newRow("256 bytes: refused by the handlers") << 256 << -1 << false;
    }

    void readerNameLimits() {
        QFETCH(int, length);
        QFETCH(int, handled);
        QFETCH(bool, becomesReaderName);
        TokenSimFixture& sim = *world_;
        FrameContext f;
        QVERIFY(f.createFrame());
        // A known value, so a refused name shows up as no change.
        f.ctx.token.ReaderName = QStringLiteral("before");
        const QByteArray name(length, 'r');
        // The handlers are called directly on the GUI thread; they return 0 up to 255 bytes and -1
        // at 256.
        QCOMPARE(f.frame->HandleDeviceArrival(name), handled);
        QCOMPARE(f.frame->HandleDeviceRemoval(name), handled);
        // WM_SET_READER is delivered at once by sendPostedEvents.
        QCoreApplication::postEvent(f.frame.get(), new FrameEvent(WM_SET_READER, 0, name));
        QCoreApplication::sendPostedEvents(f.frame.get());
        QCOMPARE(f.ctx.token.ReaderName,
                 becomesReaderName ? QString::fromLatin1(name) : QStringLiteral("before"));
    }

    void aboutDialogShowsTheLanguageTexts() {
        TokenSimFixture& sim = *world_;
        FrameContext f;
        QVERIFY(f.createFrame());
        f.frame->show();
        const QList<QAction*> menus = f.frame->menuBar()->actions();
        // A single menu, whose first item opens About.
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0]->text(), f.text("MainFrm", "IDS_MAINFRM_MENU_0"));
        const QList<QAction*> items = menus[0]->menu()->actions();
        QCOMPARE(items[0]->text(), f.text("MainFrm", "IDS_MAINFRM_MENU_SUB_0"));
        QCOMPARE(items[0]->data().toInt(), CMainFrame::kAboutCommand);

        CAboutDlg about(f.ctx, f.frame.get());
        QCOMPARE(about.windowTitle(), f.text("AboutDlg", "ABOUT_DLG_TITLE"));
        const std::pair<const char*, const char*> labels[] = {
            {"addressLabel", "IDC_STATIC_ADDR"},
            {"companyLabel", "IDC_STATIC_MXRANAME"},
            {"emailLabel", "IDC_STATIC_MXRAEMAIL"},
            {"phoneLabel", "IDC_STATIC_MXRATEL"},
            {"urlLabel", "IDC_STATIC_URL"}};
        // Each label, found by object name, must show the AboutDlg text for its key.
        for (const auto& [name, key] : labels) {
            const auto* label = about.findChild<QLabel*>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), f.text("AboutDlg", key));
        }
        QCOMPARE(about.findChild<QPushButton*>(QStringLiteral("okButton"))->text(),
                 f.text("AboutDlg", "IDOK"));
    }

    // Arrival in one reader and removal in another, reported at once by the
    // device library on two of its threads: the callbacks return at once and
    // the work of one never interleaves with the other's (one worker runs
    // them in the order reported).
    void overlappingCallbacksSerialiseUnderTheLock() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world_;
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.insertNew(tokenSpec(freshId("leaving")), readerA);
        sim.addReader(readerB);
        // The recorder stands in for the frame: it records each posted event with the thread that
        // posted it, and no frame is built.
        EventRecorder recorder;
        // A 100 ms settle keeps each callback's work short.
        const auto events =
            pylon::DeviceEvents::create(FrameContext::binding(), recorder.sink(),
                                        {missingUrlSet(), std::chrono::milliseconds(100)});
        // Created with no reader, so it can be inserted just before its callback fires.
        const QString arriving = sim.createToken(tokenSpec(freshId("arriving")));

        // The library's state changes first, then the callbacks report it.
        sim.remove(readerA);
        sim.insert(arriving, readerB);
        // Each callback runs on a thread of its own; the removal returns before the arrival
        // starts, which fixes the order they are reported in.
        auto removal = std::async(std::launch::async, [&] {
            return events->OnDeviceRemoval(readerA.toUtf8().constData());
        });
        removal.wait();
        auto arrival = std::async(std::launch::async, [&] {
            return events->OnDeviceArrival(readerB.toUtf8().constData());
        });
        // The arrival callback must return well within 30 s, with its work left to the worker.
        QCOMPARE(arrival.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto work = [&recorder] {
            std::vector<EventRecorder::Posted> run = recorder.snapshot();
            // Set aside what the arrival posts from its callback, and the
            // icon, which the removal keeps when the arrival's token counts.
            std::erase_if(run, [](const auto& p) {
                return p.type == WM_SET_READER || p.type == WM_TRAY_ICON_CHANGE;
            });
            return run;
        };
        // Five events: the removal's refresh and notice, then the arrival's inserted notice,
        // certificate notice and refresh.
        QTRY_COMPARE(work().size(), size_t(5));
        // The worker stops before the final snapshot is taken.
        events->shutdown();

        const std::vector<EventRecorder::Posted> run = work();
        const std::vector<std::pair<QEvent::Type, int>> expected{
            {WM_DEVICE_CHANGED, 0},
            {WM_SHOW_NOTICE, kNoticeRemoved},
            {WM_SHOW_NOTICE, kNoticeInserted},
            {WM_SHOW_NOTICE, kNoticeCertificate},
            {WM_DEVICE_CHANGED, 0}};
        // Every event matches expected in order and comes from one thread other than the test's,
        // so the removal's work ended before the arrival's began.
        for (size_t i = 0; i < run.size(); ++i) {
            QCOMPARE(run[i].type, expected[i].first);
            QCOMPARE(run[i].param, expected[i].second);
            QVERIFY(run[i].thread != std::this_thread::get_id());
            QCOMPARE(run[i].thread, run.front().thread);
        }
    }

    void exceptionInACallbackReleasesTheLock() {
        // A binding with no libraries loaded.
        TokenBinding unbound;
        EventRecorder recorder;
        recorder.throwOn = WM_SHOW_NOTICE;  // the unbound library's mode is 1
        const auto events = pylon::DeviceEvents::create(
            unbound, recorder.sink(), {missingUrlSet(), std::chrono::milliseconds(10)});
        // The callback returns 0 even though its notice will throw later, on the worker.
        QCOMPARE(events->OnDeviceArrival("Reader A"), 0);
        // Waits until the throw has happened.
        QTRY_COMPARE(recorder.thrown.load(), 1);

        recorder.throwOn = QEvent::None;
        // With throwing off, the removal's work must still get the lock the failed arrival held.
        QCOMPARE(events->OnDeviceRemoval("Reader A"), 0);
        // The removal's work ran, so the lock was free again.
        QTRY_VERIFY(!recorder.snapshot().empty() &&
                    recorder.snapshot().back().type == WM_TRAY_ICON_CHANGE &&
                    !recorder.snapshot().back().add);
    }

    // A removal reported before its reader's arrival told the user anything
    // (still queued, or in its first wait): the two cancel, with no
    // registration and no notice. One reported after the inserted notice
    // cuts the arrival's rest short and is told; either way no "show icon"
    // follows the removal and nothing of the token stays registered.
    void removalCancelsItsPendingArrival_data() {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("told");
        // With a 1000 ms settle, a 300 ms gap falls in the arrival's first wait and a 1500 ms gap
        // in its second; "queued" puts another reader's arrival ahead of it.
        QTest::newRow("arrival still queued") << true << 0 << false;
        QTest::newRow("arrival in its first wait") << false << 300 << false;
        QTest::newRow("arrival in its second wait") << false << 1500 << true;
    }

    void removalCancelsItsPendingArrival() {
        QFETCH(bool, queued);
        QFETCH(int, gapMs);
        QFETCH(bool, told);
        const QString blocker = fresh("Reader Busy");
        const QString reader = fresh("Reader Short");
        TokenSimFixture& sim = *world_;
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.addReader(blocker);
        sim.addReader(reader);
        EventRecorder recorder;
        // A 1000 ms settle sets the waits that the gaps are measured against.
        const auto events =
            pylon::DeviceEvents::create(FrameContext::binding(), recorder.sink(),
                                        {missingUrlSet(), std::chrono::milliseconds(1000)});
        if (queued) {
            // Another reader's arrival holds the worker while ours waits.
            sim.insertNew(tokenSpec(freshId("busy")), blocker);
            // The blocker's arrival comes first, so the short reader's arrival waits in the queue
            // behind it.
            events->OnDeviceArrival(blocker.toUtf8());
        }
        sim.insertNew(tokenSpec(freshId("short")), reader);
        events->OnDeviceArrival(reader.toUtf8());
        QTest::qWait(gapMs);
        // The token comes out first, then the removal callback reports it.
        sim.remove(reader);
        events->OnDeviceRemoval(reader.toUtf8());

        // The removal's work is done once it cleared the PIN cache.
        QTRY_VERIFY_WITH_TIMEOUT(sim.callCount(QStringLiteral("PYClearCachedCSP")) > 0, 10000);
        QTest::qWait(300);  // anything late would be posted by now
        events->shutdown();

        // The certificate was loaded only when the arrival got past its first wait.
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), reader), told ? 1 : 0);
        for (const auto& r : sim.registrations()) {
            QVERIFY(r.reader != reader);
        }
        std::vector<int> notices;
        const auto posted = recorder.snapshot();
        for (const auto& p : posted) {
            // Only this reader's notices count; the blocker's are ignored.
            if (p.type == WM_SHOW_NOTICE && p.reader == reader.toUtf8()) {
                notices.push_back(p.param);
            }
        }
        // If told: inserted, certificate, then removed; otherwise no notice for this reader.
        const std::vector<int> expected =
            told ? std::vector<int>{kNoticeInserted, kNoticeCertificate, kNoticeRemoved}
                 : std::vector<int>{};
        QCOMPARE(notices, expected);
        // After the removal's view refresh, only its icon question.
        const auto lastChanged = std::find_if(posted.rbegin(), posted.rend(), [](const auto& p) {
            return p.type == WM_DEVICE_CHANGED;
        });
        QVERIFY(lastChanged != posted.rend());
        // Nothing posted after that refresh may show the icon.
        for (auto it = posted.rbegin(); it != lastChanged; ++it) {
            QVERIFY(!(it->type == WM_TRAY_ICON_CHANGE && it->add));
        }
        if (told) {
            // The arrival's own closing "show icon" and refresh were skipped.
            const auto certificate = std::find_if(posted.begin(), posted.end(), [](const auto& p) {
                return p.type == WM_SHOW_NOTICE && p.param == kNoticeCertificate;
            });
            QVERIFY(certificate != posted.end());
            // Right after the certificate notice comes the removal's refresh, with nothing of the
            // arrival's between them.
            QCOMPARE(std::next(certificate)->type, WM_DEVICE_CHANGED);
        }
    }

    // 50 insertions and removals in about 3 s: within 2 s of the last
    // change the icon, the registrations, the window's list and the last
    // notice tell the state the reader ends in, and nothing later changes it.
    void burstOfTokensIsCaughtUpWithin2s_data() {
        QTest::addColumn<bool>("endsInserted");
        QTest::newRow("ends removed") << false;
        QTest::newRow("ends inserted") << true;
    }

    void burstOfTokensIsCaughtUpWithin2s() {
        QFETCH(bool, endsInserted);
        const QString reader = fresh("Burst Reader");
        TokenSimFixture& sim = *world_;
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.addReader(reader);
        // Created once and inserted again in every cycle.
        const QString token = sim.createToken(tokenSpec(freshId("burst")));
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, reader));
        QStringList seen;
        // Collects every notice text in order; the frame is the connection's context.
        QObject::connect(f.frame->noticeWindow(), &CMsnWnd::noticeStarted, f.frame.get(),
                         [&seen](const QString& text) { seen << text; });

        // 50 cycles of 30 ms in and 30 ms out, plus scheduling: about 3 s of changes.
        for (int cycle = 0; cycle < 50; ++cycle) {
            QVERIFY(!sim.insert(token, reader).isEmpty());
            QTest::qWait(30);
            QVERIFY(sim.remove(reader));
            QTest::qWait(30);
        }
        if (endsInserted) {
            QVERIFY(!sim.insert(token, reader).isEmpty());
        }
        // Timed from the last change.
        QElapsedTimer sinceLast;
        sinceLast.start();

        const QString removedText = pylon::compose(
            "%s %s", {f.ctx.values.DeviceName, f.text("MainFrm", "IDS_REMOVED")}, 256);
        // All four (icon, registration, list and last notice) must agree with the final state at
        // the same time.
        const auto matches = [&] {
            const bool icon = f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon);
            bool registeredHere = false;
            for (const auto& r : sim.registrations()) {
                registeredHere = registeredHere || r.reader == reader;
            }
            const bool listed = comboItems(*f.frame).contains(reader);
            // Out: no notice at all (every pair cancelled) or "removed" last.
            // In: the last notice is about the token that is in.
            const bool noticesFit = endsInserted ? !seen.isEmpty() && seen.last() != removedText
                                                 : seen.isEmpty() || seen.last() == removedText;
            return icon == endsInserted && registeredHere == endsInserted &&
                   listed == endsInserted && noticesFit;
        };
        // Polls for up to 2 s.
        const bool caughtUp = QTest::qWaitFor(matches, 2000);
        const qint64 took = sinceLast.elapsed();
        qInfo("state matched %lld ms after the last change (%lld notices)", took,
              qint64(seen.size()));
        QVERIFY2(caughtUp,
                 qPrintable(QStringLiteral("not caught up %1 ms after the last change").arg(took)));
        // And it stays so: nothing queued arrives late.
        const qsizetype noticesNow = seen.size();
        // A further 1.5 s with nothing changing, then the same check and no new notices.
        QTest::qWait(1500);
        QVERIFY(matches());
        QCOMPARE(seen.size(), noticesNow);
    }

    void callbacksAfterShutdownDoNothing() {
        TokenBinding unbound;
        EventRecorder recorder;
        const auto events = pylon::DeviceEvents::create(
            unbound, recorder.sink(), {missingUrlSet(), std::chrono::milliseconds(10)});
        // Shut down before any callback: both callbacks still return 0 but post nothing.
        events->shutdown();
        QCOMPARE(events->OnDeviceArrival("Reader A"), 0);
        QCOMPARE(events->OnDeviceRemoval("Reader A"), 0);
        QVERIFY(recorder.snapshot().empty());
    }

    void destroyedFrameIgnoresLaterTokens() {
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world_;
        sim.addReader(readerA);
        {
            // The frame lives only inside this block.
            FrameContext f;
            QVERIFY(f.createFrame());
        }
        sim.clearCallLog();
        sim.insertNew(tokenSpec(freshId("late")), readerA);
        // A fixed wait, since the check is that nothing happens.
        QTest::qWait(800);
        // The destroyed frame loaded no certificate for the late token.
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
    }
};

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
