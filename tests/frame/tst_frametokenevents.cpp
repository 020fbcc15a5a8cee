// Insertion and removal as the device library reports them on its own threads:
// the icon, the notices, the registration, the PIN-change reminder, the
// callbacks' lock, cancelled arrivals, bursts and callbacks after shutdown.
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

class TestFrameTokenEvents : public FrameSuite {
    Q_OBJECT

private Q_SLOTS:
    void insertionShowsIconNoticesAndRefreshes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("insertedNotice");
        QTest::addColumn<bool>("certificateNotice");
        QTest::newRow("mode 1: inserted and certificate") << 1 << true << true;
        QTest::newRow("mode 2: certificate only") << 2 << false << true;
        QTest::newRow("mode 0: no notices") << 0 << false << false;
    }

    void insertionShowsIconNoticesAndRefreshes() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        QFETCH(int, mode);
        QFETCH(bool, insertedNotice);
        QFETCH(bool, certificateNotice);
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("MsnType"), QString::number(mode));
        const QString first = sim.insertNew(tokenSpec(freshId("first")), readerA);
        sim.addReader(readerB);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QTRY_COMPARE(comboItems(*f.frame), QStringList{first});
        QVERIFY(registered(sim, readerB));

        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        const QString second = freshId("second");
        sim.insertNew(tokenSpec(second), readerB);
        QTRY_COMPARE(comboItems(*f.frame), QStringList({first, readerB}));
        // The new token is the chosen one.
        QTRY_COMPARE(f.ctx.token.ReaderName, readerB);
        QCOMPARE(f.frame->findChild<QComboBox*>(QStringLiteral("deviceComboBox"))->currentText(),
                 readerB);

        const auto registered = sim.registrations();
        QVERIFY(
            std::any_of(registered.begin(), registered.end(), [&readerB, &second](const auto& r) {
                return r.reader == readerB && r.container == QStringLiteral("c-") + second;
            }));

        QStringList expected;
        if (insertedNotice) {
            expected << pylon::compose("%s %s %s %s",
                                       {readerB, f.text("MainFrm", "IDS_WITHIN"),
                                        f.ctx.values.DeviceName, f.text("MainFrm", "IDS_INSERTED")},
                                       256);
        }
        QStringList seen;
        for (const auto& args : notices) {
            seen << args.at(0).toString();
        }
        if (certificateNotice) {
            QCOMPARE(seen.size(), expected.size() + 1);
            QVERIFY2(seen.last().contains(second), qPrintable(seen.last()));
            seen.removeLast();
            QVERIFY(f.frame->noticeWindow()->window());
            QCOMPARE(f.frame->noticeWindow()->window()->windowTitle(), f.ctx.values.PopupTitle);
        }
        QCOMPARE(seen, expected);
    }

    // The icon is the way back to a hidden window: it stays while any
    // listed reader holds a usable token, and goes with the last one.
    void theIconStaysWhileATokenIsIn() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.insertNew(tokenSpec(freshId("stays")), readerA);
        sim.insertNew(tokenSpec(freshId("goes")), readerB);
        FrameContext f;
        QVERIFY(f.createFrame());
        QTRY_VERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QTRY_COMPARE(comboItems(*f.frame).size(), 2);
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);
        sim.clearCallLog();

        QVERIFY(sim.remove(readerB));
        QTRY_COMPARE(comboItems(*f.frame), QStringList{readerA});
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 pylon::compose("%s %s",
                                {f.ctx.values.DeviceName, f.text("MainFrm", "IDS_REMOVED")}, 256));
        // The removal work has asked whether a token is left.
        QTRY_VERIFY(sim.calledEntries().contains(QStringLiteral("PYClearCachedCSP")) &&
                    sim.callCount(QStringLiteral("QLGetDevState"), readerA) > 0);
        QTest::qWait(200);  // whatever the removal posted has been handled
        QVERIFY(f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        // The withdrawn token's certificates are gone, the other's stay.
        for (const auto& r : sim.registrations()) {
            QVERIFY(r.reader != readerB);
        }
        QVERIFY(!sim.registrations().empty());

        QVERIFY(sim.remove(readerA));
        QTRY_VERIFY(!f.frame->trayIcons()->isShown(TrayIconState::kDeviceIcon));
        QTRY_VERIFY(comboItems(*f.frame).isEmpty());
    }

    // A token whose registration fails gets no certificate notice, and
    // above all not the report of the token before it.
    void failedRegistrationShowsNoCertificateNotice() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("2"));
        sim.addReader(readerA);
        sim.addReader(readerB);
        sim.setFault(QStringLiteral("CSPLoadCertToIE"), PY_ERR_STORAGE, readerB);
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, readerA) && registered(sim, readerB));
        QSignalSpy notices(f.frame->noticeWindow(), &CMsnWnd::noticeStarted);

        const QString first = freshId("first");
        sim.insertNew(tokenSpec(first), readerA);
        QTRY_COMPARE(notices.count(), 1);
        QVERIFY2(notices.at(0).at(0).toString().contains(first),
                 qPrintable(notices.at(0).at(0).toString()));

        sim.insertNew(tokenSpec(freshId("second")), readerB);
        QTRY_COMPARE(comboItems(*f.frame).size(), 2);
        QTRY_COMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), readerB), 1);
        QTest::qWait(600);  // the arrival's last wait and its posted messages
        QCOMPARE(notices.count(), 1);
    }

    void pinReminderByFlagFile_data() {
        QTest::addColumn<uint>("appFlags");
        QTest::addColumn<int>("tag");  // tokensim::PinTag
        QTest::addColumn<QString>("createFault");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<bool>("fileAfter");
        QTest::addColumn<bool>("errorBox");
        using T = tokensim::PinTag;
        QTest::newRow("missing file: created, reminder")
            << 1u << int(T::Missing) << "" << true << true << false;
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
        QFETCH(uint, appFlags);
        QFETCH(int, tag);
        QFETCH(QString, createFault);
        QFETCH(bool, reminder);
        QFETCH(bool, fileAfter);
        QFETCH(bool, errorBox);
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world();
        const QString id = freshId("tok");
        tokensim::TokenSpec recipe = tokenSpec(id, tokensim::PinTag(tag));
        recipe.appFlags = appFlags;
        const QString reader = sim.insertNew(recipe, readerA);
        if (!createFault.isEmpty()) {
            sim.setFault(createFault, PY_ERR_STORAGE);
        }
        FrameContext f;

        const pylon::PinChangeTip tip = pylon::CheckPinChangeTip(
            f.ctx.api, f.ctx.texts, f.ctx.boxes, f.ctx.token, reader.toUtf8());
        QCOMPARE(tip.result, errorBox ? PY_ERR_STORAGE : PY_OK);
        QCOMPARE(tip.reminded, reminder);
        QCOMPARE(f.ctx.token.AppFlags, uint32_t(appFlags));
        QCOMPARE(sim.pinFlag(id).has_value(), fileAfter);

        const auto boxes = f.shownBoxes();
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
            QCOMPARE(boxes[0].text, f.text("MainFrm", "IDS_PINTAG_EFFILE"));
            QCOMPARE(boxes[0].caption, f.ctx.values.WindowTitle);
            QCOMPARE(boxes[0].icon, pylon::BoxIcon::Error);
        }
    }

    void insertingANeverChangedTokenBringsThePinPage() {
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world();
        sim.addReader(readerA);
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, readerA));
        const QString id = freshId("never-changed");
        sim.insertNew(tokenSpec(id, tokensim::PinTag::Missing), readerA);
        QTRY_COMPARE(f.shownBoxes().size(), size_t(1));
        QCOMPARE(f.shownBoxes()[0].text, f.text("MainFrm", "IDS_CHANGEPIN_TIPS"));
        QVERIFY(sim.pinFlag(id).has_value());
        QVERIFY(f.frame->isVisible());
        QVERIFY(onPinPage(*f.frame));
    }

    // Arrival in one reader and removal in another, reported at once by the
    // device library on two of its threads: the callbacks return at once and
    // the work of one never interleaves with the other's (one worker runs
    // them in the order reported).
    void overlappingCallbacksSerialiseUnderTheLock() {
        const QString readerA = fresh("Reader A");
        const QString readerB = fresh("Reader B");
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.insertNew(tokenSpec(freshId("leaving")), readerA);
        sim.addReader(readerB);
        EventRecorder recorder;
        const auto events =
            pylon::DeviceEvents::create(FrameContext::binding(), recorder.sink(),
                                        {missingUrlSet(), std::chrono::milliseconds(100)});
        const QString arriving = sim.createToken(tokenSpec(freshId("arriving")));

        sim.remove(readerA);
        sim.insert(arriving, readerB);
        auto removal = std::async(std::launch::async, [&] {
            return events->OnDeviceRemoval(readerA.toUtf8().constData());
        });
        removal.wait();
        auto arrival = std::async(std::launch::async, [&] {
            return events->OnDeviceArrival(readerB.toUtf8().constData());
        });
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
        QTRY_COMPARE(work().size(), size_t(6));
        events->shutdown();

        const std::vector<EventRecorder::Posted> run = work();
        const std::vector<std::pair<QEvent::Type, int>> expected{
            {WM_DEVICE_CHANGED, 0},
            {WM_SHOW_NOTICE, kNoticeRemoved},
            {WM_URL_ACTION, kForgetSession},
            {WM_SHOW_NOTICE, kNoticeInserted},
            {WM_SHOW_NOTICE, kNoticeCertificate},
            {WM_DEVICE_CHANGED, 0}};
        for (size_t i = 0; i < run.size(); ++i) {
            QCOMPARE(run[i].type, expected[i].first);
            QCOMPARE(run[i].param, expected[i].second);
            QVERIFY(run[i].thread != std::this_thread::get_id());
            QCOMPARE(run[i].thread, run.front().thread);
        }
    }

    void exceptionInACallbackReleasesTheLock() {
        TokenBinding unbound;
        EventRecorder recorder;
        recorder.throwOn = WM_SHOW_NOTICE;  // the unbound library's mode is 1
        const auto events = pylon::DeviceEvents::create(
            unbound, recorder.sink(), {missingUrlSet(), std::chrono::milliseconds(10)});
        QCOMPARE(events->OnDeviceArrival("Reader A"), 0);
        QTRY_COMPARE(recorder.thrown.load(), 1);

        recorder.throwOn = QEvent::None;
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
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.addReader(blocker);
        sim.addReader(reader);
        EventRecorder recorder;
        const auto events =
            pylon::DeviceEvents::create(FrameContext::binding(), recorder.sink(),
                                        {missingUrlSet(), std::chrono::milliseconds(1000)});
        if (queued) {
            // Another reader's arrival holds the worker while ours waits.
            sim.insertNew(tokenSpec(freshId("busy")), blocker);
            events->OnDeviceArrival(blocker.toUtf8());
        }
        sim.insertNew(tokenSpec(freshId("short")), reader);
        events->OnDeviceArrival(reader.toUtf8());
        QTest::qWait(gapMs);
        sim.remove(reader);
        events->OnDeviceRemoval(reader.toUtf8());

        // The removal's work is done once it cleared the PIN cache.
        QTRY_VERIFY_WITH_TIMEOUT(sim.callCount(QStringLiteral("PYClearCachedCSP")) > 0, 10000);
        QTest::qWait(300);  // anything late would be posted by now
        events->shutdown();

        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE"), reader), told ? 1 : 0);
        for (const auto& r : sim.registrations()) {
            QVERIFY(r.reader != reader);
        }
        std::vector<int> notices;
        const auto posted = recorder.snapshot();
        for (const auto& p : posted) {
            if (p.type == WM_SHOW_NOTICE && p.reader == reader.toUtf8()) {
                notices.push_back(p.param);
            }
        }
        const std::vector<int> expected =
            told ? std::vector<int>{kNoticeInserted, kNoticeCertificate, kNoticeRemoved}
                 : std::vector<int>{};
        QCOMPARE(notices, expected);
        // After the removal's view refresh, only its icon question.
        const auto lastChanged = std::find_if(posted.rbegin(), posted.rend(), [](const auto& p) {
            return p.type == WM_DEVICE_CHANGED;
        });
        QVERIFY(lastChanged != posted.rend());
        for (auto it = posted.rbegin(); it != lastChanged; ++it) {
            QVERIFY(!(it->type == WM_TRAY_ICON_CHANGE && it->add));
        }
        if (told) {
            // The arrival's own closing "show icon" and refresh were skipped.
            const auto certificate = std::find_if(posted.begin(), posted.end(), [](const auto& p) {
                return p.type == WM_SHOW_NOTICE && p.param == kNoticeCertificate;
            });
            QVERIFY(certificate != posted.end());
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
        TokenSimFixture& sim = *world();
        sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1"));
        sim.addReader(reader);
        const QString token = sim.createToken(tokenSpec(freshId("burst")));
        FrameContext f;
        QVERIFY(f.createFrame());
        QVERIFY(registered(sim, reader));
        QStringList seen;
        QObject::connect(f.frame->noticeWindow(), &CMsnWnd::noticeStarted, f.frame.get(),
                         [&seen](const QString& text) { seen << text; });

        for (int cycle = 0; cycle < 50; ++cycle) {
            QVERIFY(!sim.insert(token, reader).isEmpty());
            QTest::qWait(30);
            QVERIFY(sim.remove(reader));
            QTest::qWait(30);
        }
        if (endsInserted) {
            QVERIFY(!sim.insert(token, reader).isEmpty());
        }
        QElapsedTimer sinceLast;
        sinceLast.start();

        const QString removedText = pylon::compose(
            "%s %s", {f.ctx.values.DeviceName, f.text("MainFrm", "IDS_REMOVED")}, 256);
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
        const bool caughtUp = QTest::qWaitFor(matches, 2000);
        const qint64 took = sinceLast.elapsed();
        qInfo("state matched %lld ms after the last change (%lld notices)", took,
              qint64(seen.size()));
        QVERIFY2(caughtUp,
                 qPrintable(QStringLiteral("not caught up %1 ms after the last change").arg(took)));
        // And it stays so: nothing queued arrives late.
        const qsizetype noticesNow = seen.size();
        QTest::qWait(1500);
        QVERIFY(matches());
        QCOMPARE(seen.size(), noticesNow);
    }

    void callbacksAfterShutdownDoNothing() {
        TokenBinding unbound;
        EventRecorder recorder;
        const auto events = pylon::DeviceEvents::create(
            unbound, recorder.sink(), {missingUrlSet(), std::chrono::milliseconds(10)});
        events->shutdown();
        QCOMPARE(events->OnDeviceArrival("Reader A"), 0);
        QCOMPARE(events->OnDeviceRemoval("Reader A"), 0);
        QVERIFY(recorder.snapshot().empty());
    }

    void destroyedFrameIgnoresLaterTokens() {
        const QString readerA = fresh("Reader A");
        TokenSimFixture& sim = *world();
        sim.addReader(readerA);
        {
            FrameContext f;
            QVERIFY(f.createFrame());
        }
        sim.clearCallLog();
        sim.insertNew(tokenSpec(freshId("late")), readerA);
        QTest::qWait(800);
        QCOMPARE(sim.callCount(QStringLiteral("CSPLoadCertToIE")), 0);
    }
};

int runFrameTokenEvents(int argc, char** argv) {
    TestFrameTokenEvents suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_frametokenevents.moc"
