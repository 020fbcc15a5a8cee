// The frame's start-up and its token list: hidden with no token, the token
// work off the GUI thread, the sheet built at first show, refreshes, refused
// caches and listings, reader name limits.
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

class TestFrameStartUp : public FrameSuite {
    Q_OBJECT

private Q_SLOTS:
    void startsHiddenWithoutIconWhenNoTokenIsIn() {
        const QString emptyReader = fresh("Empty Reader");
        TokenSimFixture& sim = *world();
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
        TokenSimFixture& sim = *world();
        sim.insertNew(tokenSpec(freshId("present")), reader);
        FrameContext f;
        QVERIFY(f.createFrame(true, std::chrono::milliseconds(3000)));
        QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sim.callCount(QStringLiteral("CSPLoadCertToIE"), reader), 1,
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.callCount(QStringLiteral("QLSetDevChgFunc"), reader), 1,
                                  20000);
        // The library saw the start-up order: withdraw all, the token's
        // work, then the registration of its reader.
        const qsizetype withdrawn = indexOfCall(sim, "CSPUnAllIECert");
        const qsizetype loaded = indexOfCall(sim, "CSPLoadCertToIE", reader);
        QVERIFY(withdrawn >= 0);
        QVERIFY(withdrawn < loaded);
        QVERIFY(loaded < indexOfCall(sim, "QLSetDevChgFunc", reader));
    }

    // A frame starting in the tray builds no pages; opened later, its sheet
    // shows the token chosen since, in a window of fixed size.
    void sheetIsBuiltWhenTheWindowFirstShows() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world();
        sim.insertNew(tokenSpec(freshId("early")), readerA);
        sim.addReader(readerB);
        FrameContext f;
        QVERIFY(f.createFrame(true, std::chrono::milliseconds(200)));
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        const QString later = freshId("later");
        sim.insertNew(tokenSpec(later), readerB);
        QTRY_COMPARE(comboItems(*f.frame), (QStringList{readerA, readerB}));
        // Chosen once its arrival work is done (an earlier refresh may list
        // it before its reader is the current one).
        const auto* combo = f.frame->findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), readerB, 20000);
        QCOMPARE(f.ctx.token.ReaderName, readerB);
        QVERIFY(f.frame->view()->sheet() == nullptr);
        QVERIFY(f.frame->findChild<QLineEdit*>(QStringLiteral("labelLineEdit")) == nullptr);
        QVERIFY(f.frame->menuBar()->actions().isEmpty());

        f.frame->show();
        QVERIFY(f.frame->view()->sheet() != nullptr);
        QCOMPARE(combo->currentText(), readerB);
        const auto* label = f.frame->findChild<QLineEdit*>(QStringLiteral("labelLineEdit"));
        QVERIFY(label);
        QCOMPARE(label->text(), later);
        QCOMPARE(f.frame->minimumSize(), f.frame->maximumSize());
        QVERIFY(f.frame->width() >= f.frame->view()->sheet()->width());
        // The menu bar came with it, once, and the window has room for it.
        QCOMPARE(f.frame->menuBar()->actions().size(), 1);
        QVERIFY(f.frame->height() >=
                f.frame->menuBar()->sizeHint().height() + f.frame->view()->sizeHint().height());
        f.frame->hide();
        f.frame->show();
        QCOMPARE(f.frame->menuBar()->actions().size(), 1);
    }

    // The refresh button's work waits behind token work in progress, off
    // the GUI thread, and then withdraws and registers every listed token.
    void refreshAllQueuesBehindTokenWork() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world();
        sim.insertNew(tokenSpec(freshId("first")), readerA);
        sim.addReader(readerB);
        FrameContext f;
        QVERIFY(f.createFrame(true, std::chrono::milliseconds(1500)));
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        QTRY_COMPARE(comboItems(*f.frame), QStringList{readerA});
        sim.clearCallLog();

        sim.insertNew(tokenSpec(freshId("second")), readerB);
        // Posted just before the callback takes the lock for its waits.
        QTRY_COMPARE(f.ctx.token.ReaderName, readerB);
        f.frame->view()->OnRefreshAll();
        QCOMPARE(sim.callCount(QStringLiteral("CSPUnAllIECert")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sim.callCount(QStringLiteral("CSPUnAllIECert")), 1, 20000);
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), readerA), 1);
        const QStringList called = sim.calledEntries();
        const qsizetype withdrawn = called.indexOf(QStringLiteral("CSPUnAllIECert"));
        // The arrival's registration came first, the refresh's after.
        QVERIFY(called.indexOf(QStringLiteral("CSPLoadCertToIE")) < withdrawn);
        QVERIFY(called.lastIndexOf(QStringLiteral("CSPLoadCertToIE")) > withdrawn);
        QTRY_VERIFY(!sim.registrations().empty());
    }

    void failingCacheSetUpStopsStartUp_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("PIN cache") << "PYCreateCachedPin";
        QTest::newRow("CSP cache") << "PYCreateCachedCSP";
    }

    void failingCacheSetUpStopsStartUp() {
        QFETCH(QString, entry);
        TokenSimFixture& sim = *world();
        sim.setFault(entry, PY_ERR_STORAGE);
        FrameContext f;
        QVERIFY(!f.createFrame());
        QCOMPARE(sim.callCount(QStringLiteral("QLListReaders")), 0);
    }

    void failingListingLeavesAWorkingFrame() {
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world();
        sim.insertNew(tokenSpec(freshId("tok")), readerA);
        sim.setFault(QStringLiteral("QLListReaders"), PY_ERR_STORAGE);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(sim.callCount(QStringLiteral("QLListReaders")) > 0);
        QTRY_VERIFY(!f.frame->deviceEvents()->hasCertRegistrationBuffer());
        QCOMPARE(sim.callCount(QStringLiteral("QLSetDevChgFunc")), 0);
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
        // A certificate notice without a report shows nothing.
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        QCoreApplication::postEvent(
            f.frame.get(), new FrameEvent(WM_SHOW_NOTICE, kNoticeCertificate, readerA.toUtf8()));
        QCoreApplication::postEvent(f.frame.get(),
                                    new FrameEvent(WM_SHOW_NOTICE, 7, readerA.toUtf8()));
        QCoreApplication::sendPostedEvents(f.frame.get());
        QCOMPARE(notices.count(), 0);
    }

    void readerNameLimits_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("handled");
        QTest::addColumn<bool>("becomesReaderName");
        QTest::newRow("63 bytes") << 63 << 0 << true;
        QTest::newRow("64 bytes: refused for ReaderName") << 64 << 0 << false;
        QTest::newRow("255 bytes") << 255 << 0 << false;
        QTest::newRow("256 bytes: refused by the handlers") << 256 << -1 << false;
    }

    void readerNameLimits() {
        QFETCH(int, length);
        QFETCH(int, handled);
        QFETCH(bool, becomesReaderName);
        TokenSimFixture& sim = *world();
        FrameContext f;
        QVERIFY(f.createFrame());
        f.ctx.token.ReaderName = QStringLiteral("before");
        const QByteArray name(length, 'r');
        QCOMPARE(f.frame->HandleDeviceArrival(name), handled);
        QCOMPARE(f.frame->HandleDeviceRemoval(name), handled);
        QCoreApplication::postEvent(f.frame.get(), new FrameEvent(WM_SET_READER, 0, name));
        QCoreApplication::sendPostedEvents(f.frame.get());
        QCOMPARE(f.ctx.token.ReaderName,
                 becomesReaderName ? QString::fromLatin1(name) : QStringLiteral("before"));
    }
};

int runFrameStartUp(int argc, char** argv) {
    TestFrameStartUp suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_framestartup.moc"
