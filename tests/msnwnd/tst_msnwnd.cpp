// The popup notice: geometry and phases stepped tick by tick, the mouse, and
// the text limits. The context has no token libraries: the popup only needs
// texts, which then come back empty.
#include "app/cmsnwnd.h"
#include "app/noticepopup.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using Timer = NoticeAnimation::Timer;

// Tests the notice popup through CMsnWnd: timers are stepped by hand with fireCurrentTimer, so
// each tick's geometry and phase can be checked exactly.
class TestMsnWnd : public QObject {
    Q_OBJECT

private:
    // Every context made here refers to this one binding, which has no token libraries, so the
    // popup's texts come back empty.
    TokenBinding unbound_;

    // Every expected position is anchored to the primary screen's available geometry, so a test
    // relies on it not changing while the test runs.
    static QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // A fresh context per test; the title is checked against the popup's window title, and the
    // device name is what the heading is cut from.
    std::unique_ptr<AppContext> context() {
        auto ctx = std::make_unique<AppContext>(unbound_);
        ctx->values.DeviceName = QStringLiteral("Pylon Key");
        ctx->values.PopupTitle = QStringLiteral("Pylon Key Notice");
        return ctx;
    }

    // Fires whatever timer is current, once per step; a count of zero or less fires nothing.
    static void fire(CMsnWnd& notices, int times) {
        for (int i = 0; i < times; ++i) {
            notices.fireCurrentTimer();
        }
    }

    // Steps a fresh notice into the named phase: "rising" (20 ticks up),
    // "holding" (fully up) or "falling" (10 ticks down).
    static void stepTo(CMsnWnd& notices, const QString& phase) {
        // Twenty rise ticks leave 40 of the 116 pixels shown.
        if (phase == QLatin1String("rising")) {
            fire(notices, 20);
        } else if (phase == QLatin1String("holding")) {
            // 58 ticks carry the notice fully up and the 59th starts the hold.
            fire(notices, 59);
        } else {
            // 59 ticks reach the hold, one more ends it, and ten slide-out ticks take the shown
            // height from 116 to 96. Any phase name not matched above lands here.
            fire(notices, 60 + 10);
        }
    }

private Q_SLOTS:
    // Tick t puts the top edge 2·t pixels above the work area's bottom while the window keeps its
    // full 181 by 116 size, so the part not yet risen lies below the work area. At tick 58 the top
    // is bottom + 1 - 116, which is fully up.
    void risesTwoPixelsPerTickToFullHeightIn58Ticks() {
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("inserted"));
        NoticePopup* popup = notices.window();
        QVERIFY(popup);
        QCOMPARE(popup->windowTitle(), QStringLiteral("Pylon Key Notice"));
        QVERIFY(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(popup->windowType(), Qt::Tool);
        QCOMPARE(notices.animation().timer(), Timer::SlideIn);
        QCOMPARE(notices.animation().period(), 10);
        QCOMPARE(notices.animation().shownHeight(), 0);

        const QRect work = workArea();
        for (int tick = 1; tick <= 58; ++tick) {
            notices.fireCurrentTimer();
            // For tick 1 the top is work.bottom() - 1, so two rows are shown.
            const QRect expected(work.right() + 1 - 181, work.bottom() + 1 - 2 * tick, 181, 116);
            QCOMPARE(popup->geometry(), expected);
            QCOMPARE(notices.animation().timer(), Timer::SlideIn);
        }
        // Fully up: the next tick starts the 5 s hold without moving.
        notices.fireCurrentTimer();
        // The hold is a single 5000 ms tick, after which the slide-out begins.
        QCOMPARE(notices.animation().timer(), Timer::Hold);
        QCOMPARE(notices.animation().period(), 5000);
        QCOMPARE(popup->geometry().bottom(), work.bottom());
        QCOMPARE(popup->geometry().right(), work.right());
    }

    // On the way out the window shrinks instead of moving: its bottom stays on the work area's
    // bottom while its height drops 2 per tick.
    void slidesOutShrinkingFromTheBottomThenGoes() {
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("removed"));
        QPointer<NoticePopup> popup = notices.window();
        // 58 rise ticks plus the one that starts the hold.
        fire(notices, 59);
        notices.fireCurrentTimer();  // the hold ends
        QCOMPARE(notices.animation().timer(), Timer::SlideOut);
        QCOMPARE(notices.animation().period(), 10);

        const QRect work = workArea();
        // Heights 114 down to 0 are 58 ticks. A height of 0 is still a live window.
        for (int height = 114; height >= 0; height -= 2) {
            notices.fireCurrentTimer();
            QCOMPARE(notices.animation().shownHeight(), height);
            QCOMPARE(notices.animation().geometry(),
                     QRect(work.right() + 1 - 181, work.bottom() + 1 - height, 181, height));
        }
        QVERIFY(notices.window());
        // Only the tick after height 0 closes the window and stops the timer.
        notices.fireCurrentTimer();
        QVERIFY(!notices.window());
        QCOMPARE(notices.animation().timer(), Timer::None);
        // The popup is destroyed afterwards rather than within the tick, so the test polls for it.
        QTRY_VERIFY(popup.isNull());
    }

    // The work area's origin is not always 0,0. With the panel at the top, for example, its bottom
    // row is 24 + 776 - 1 = 799.
    void sitsInTheWorkAreasBottomRightCorner_data() {
        QTest::addColumn<QRect>("workArea");
        QTest::newRow("panel at the bottom") << QRect(0, 0, 1280, 776);
        QTest::newRow("panel at the top") << QRect(0, 24, 1280, 776);
        QTest::newRow("panel at the left") << QRect(48, 0, 1232, 800);
        // The primary screen right of and lower than a second one.
        QTest::newRow("second screen") << QRect(1920, 280, 1280, 776);
    }

    // The right and bottom edges meet the work area's own corner, wherever
    // its origin lies, while rising and when fully up.
    void sitsInTheWorkAreasBottomRightCorner() {
        QFETCH(QRect, workArea);
        // The animation is driven here without any window: fire takes the work area and reports
        // Move on every rise tick.
        NoticeAnimation animation;
        animation.start();
        for (int tick = 1; tick <= 58; ++tick) {
            QCOMPARE(animation.fire(workArea), NoticeAnimation::Action::Move);
            QCOMPARE(animation.geometry().right(), workArea.right());
            // For the second screen, tick 1 gives a top of 280 + 776 - 2 = 1054 and a right edge
            // of 1920 + 1280 - 1 = 3199.
            QCOMPARE(animation.geometry().top(), workArea.bottom() + 1 - 2 * tick);
        }
        QCOMPARE(animation.geometry().bottom(), workArea.bottom());
        QVERIFY(workArea.contains(animation.geometry()));
    }

    void hoverFreezesAndLeavingHoldsThreeSeconds_data() {
        QTest::addColumn<QString>("phase");
        QTest::newRow("while rising") << "rising";
        QTest::newRow("while holding") << "holding";
        QTest::newRow("while falling") << "falling";
    }

    // Hovering stops the timer in any phase. Leaving starts a 3000 ms hold, and the slide-out
    // resumes from the frozen height: in the rising case it goes from 40 to 38.
    void hoverFreezesAndLeavingHoldsThreeSeconds() {
        QFETCH(QString, phase);
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("inserted"));
        stepTo(notices, phase);
        NoticePopup* popup = notices.window();
        // Shown so that the mouse events reach the popup.
        popup->show();
        const int frozenAt = notices.animation().shownHeight();
        const QRect frozen = popup->geometry();

        QTest::mouseMove(popup, QPoint(20, 5));
        QVERIFY(notices.animation().hovered());
        QCOMPARE(notices.animation().timer(), Timer::None);
        // Firing while no timer runs must leave the height and geometry alone.
        fire(notices, 5);  // a stale tick changes nothing
        QCOMPARE(notices.animation().shownHeight(), frozenAt);
        QCOMPARE(popup->geometry(), frozen);

        // The Leave event is sent directly; it is not produced by moving the mouse out.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(popup, &leave);
        QVERIFY(!notices.animation().hovered());
        QCOMPARE(notices.animation().timer(), Timer::Hold);
        QCOMPARE(notices.animation().period(), 3000);

        notices.fireCurrentTimer();  // hold over: slide out from where it froze
        QCOMPARE(notices.animation().timer(), Timer::SlideOut);
        notices.fireCurrentTimer();
        QCOMPARE(notices.animation().shownHeight(), frozenAt - 2);
    }

    // A Leave event without an earlier hover must not start a hold in the middle of the rise.
    void leaveWithoutHoverChangesNothing() {
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("inserted"));
        fire(notices, 3);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(notices.window(), &leave);
        QCOMPARE(notices.animation().timer(), Timer::SlideIn);
    }

    // Uses the same three phases as the hover test.
    void clickDismissesAtOnce_data() { hoverFreezesAndLeavingHoldsThreeSeconds_data(); }

    void clickDismissesAtOnce() {
        QFETCH(QString, phase);
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("inserted"));
        stepTo(notices, phase);
        QPointer<NoticePopup> popup = notices.window();
        popup->show();
        // One click closes the notice in any phase, without waiting for the slide-out.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!notices.window());
        QCOMPARE(notices.animation().timer(), Timer::None);
        QTRY_VERIFY(popup.isNull());
    }

    // A second ShowNotice on a hovered, fully risen notice replaces it with a new window at height
    // 0. The hover state is cleared and noticeStarted is emitted once per call.
    void newNoticeReplacesTheOldAtHeightZero() {
        auto ctx = context();
        CMsnWnd notices(*ctx);
        QSignalSpy started(&notices, &CMsnWnd::noticeStarted);
        notices.ShowNotice(QStringLiteral("first"));
        QPointer<NoticePopup> first = notices.window();
        first->show();
        fire(notices, 59);
        QTest::mouseMove(first, QPoint(20, 20));  // hovered and frozen
        QVERIFY(notices.animation().hovered());

        notices.ShowNotice(QStringLiteral("second"));
        NoticePopup* second = notices.window();
        QVERIFY(second != first);
        QVERIFY(first.isNull() || !first->isVisible());
        QCOMPARE(second->text(), QStringLiteral("second"));
        QCOMPARE(notices.animation().shownHeight(), 0);
        QCOMPARE(notices.animation().timer(), Timer::SlideIn);
        QVERIFY(!notices.animation().hovered());
        QCOMPARE(started.count(), 2);
        // The old window going away reports nothing to the new notice.
        QTRY_VERIFY(first.isNull());
        // The first window's destruction arrives later and must not disturb the new notice's
        // slide-in.
        QCOMPARE(notices.animation().timer(), Timer::SlideIn);
    }

    // With real 10 ms timers, 58 rise ticks take about 0.6 s. The 20 s timeout is only a ceiling.
    void realTimersCarryTheNoticeUp() {
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("inserted"));
        notices.window()->show();
        QTRY_COMPARE_WITH_TIMEOUT(notices.animation().timer(), Timer::Hold, 20000);
        QCOMPARE(notices.window()->height(), 116);
    }

    // The notice text is held to 1023 bytes of UTF-8, plus the terminator. Two-byte characters
    // stop at 511, since 511·2 = 1022 and one more would make 1024.
    void longNoticeTextIsCutOnACharacterBoundary_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString a1023(1023, QLatin1Char('a'));
        QTest::newRow("1023 bytes fit with the terminator") << a1023 << a1023;
        QTest::newRow("1024 bytes: the last one goes") << QString(1024, QLatin1Char('a')) << a1023;
        QTest::newRow("4000 bytes") << QString(4000, QLatin1Char('a')) << a1023;
        // 341 three-byte characters are 1023 bytes; the 342nd stays out whole.
        QTest::newRow("three-byte characters")
            << QString(400, QChar(0x4e2d)) << QString(341, QChar(0x4e2d));
        QTest::newRow("two-byte characters")
            << QString(600, QChar(0x00e9)) << QString(511, QChar(0x00e9));
    }

    // A long report is shown cut, never replaced by the previous notice.
    void longNoticeTextIsCutOnACharacterBoundary() {
        // A previous notice is shown first so that a cut text can be seen taking its place instead
        // of leaving the old one.
        QFETCH(QString, text);
        QFETCH(QString, shown);
        auto ctx = context();
        CMsnWnd notices(*ctx);
        notices.ShowNotice(QStringLiteral("previous"));
        notices.ShowNotice(text);
        QCOMPARE(notices.noticeText(), shown);
        QCOMPARE(notices.window()->text(), shown);
    }

    // The heading is held to 255 bytes. Three-byte characters give 85·3 = 255, so the 86th is left
    // out whole.
    void headingIsCutOnACharacterBoundary() {
        auto ctx = context();
        ctx->values.DeviceName = QString(200, QChar(0x4e2d));  // 600 bytes of UTF-8
        CMsnWnd notices(*ctx);
        const QByteArray heading = notices.heading().toUtf8();
        QVERIFY(heading.size() <= 255);
        QCOMPARE(heading.size() % 3, 0);
        QCOMPARE(notices.heading(), QString(85, QChar(0x4e2d)));
    }

    // The popup keeps its picture between repaints: after shrinking (the
    // slide out) it must paint exactly as one made at that size, text and
    // all, never the picture of its earlier size.
    void resizedPopupPaintsAsAFreshOne() {
        // Shaded top to bottom, as the background is stretched to the popup.
        QImage shade(40, 30, QImage::Format_RGB32);
        // The green falls 4 per row, from 220 to 104 over 30 rows, so a stretched picture differs
        // from a cropped or stale one.
        for (int y = 0; y < shade.height(); ++y) {
            for (int x = 0; x < shade.width(); ++x) {
                shade.setPixelColor(x, y, QColor(200, 220 - 4 * y, 240));
            }
        }
        const QPixmap background = QPixmap::fromImage(shade);
        // Builds a new popup with the same background and heading, at the given size and with the
        // given text.
        const auto made = [&](const QString& text, QSize size) {
            auto popup = std::make_unique<NoticePopup>(QStringLiteral("t"), background,
                                                       QStringLiteral("Heading"), text);
            popup->resize(size);
            return popup;
        };
        const QString text = QStringLiteral("Reader 1 within Pylon Key is inserted");
        const QSize full(NoticeAnimation::kWidth, NoticeAnimation::kHeight);
        const QSize shrunk(NoticeAnimation::kWidth, 52);

        auto popup = made(text, full);
        const QImage atFull = popup->grab().toImage();
        // Two grabs at the same size must match, so any difference later comes from the resize
        // alone.
        QCOMPARE(popup->grab().toImage(), atFull);  // a repaint at one size
        popup->resize(shrunk);
        const QImage afterShrinking = popup->grab().toImage();
        QCOMPARE(afterShrinking.size(), shrunk);
        // The shrunk popup is compared with a popup built at that size from the start.
        QCOMPARE(afterShrinking, made(text, shrunk)->grab().toImage());
        // The text is in the picture: another text paints otherwise.
        QVERIFY(atFull != made(QStringLiteral("removed"), full)->grab().toImage());
        // Growing back must again paint as at full size.
        popup->resize(full);
        QCOMPARE(popup->grab().toImage(), atFull);
    }
};

// QTEST_MAIN creates the application object that primaryScreen and the widgets need.
QTEST_MAIN(TestMsnWnd)
#include "tst_msnwnd.moc"
