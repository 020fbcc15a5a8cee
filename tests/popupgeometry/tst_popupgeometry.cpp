// The popup's slide-out as the X server carries it out: a client of its own
// records every configure of the popup's window, so a move and a resize sent
// as two requests would show as a step with the bottom edge off the work
// area's bottom.
#include "app/cmsnwnd.h"
#include "app/noticepopup.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "xsession.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <memory>
#include <vector>

namespace {

XSession* session = nullptr;

// Every geometry the server gave one window, in order.
class ConfigureRecorder {
public:
    ConfigureRecorder(const QString& display, xcb_window_t window)
        : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection holds before the first step is sent.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~ConfigureRecorder() { xcb_disconnect(connection_); }
    bool isUp() const { return xcb_connection_has_error(connection_) == 0; }

    const std::vector<QRect>& geometries() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                seen_.emplace_back(c->x, c->y, c->width, c->height);
            }
            free(event);
        }
        return seen_;
    }

private:
    xcb_connection_t* connection_;
    std::vector<QRect> seen_;
};

}  // namespace

class TestPopupGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slideOutKeepsTheBottomEdgeStill() {
        if (!session || !session->isUp()) {
            QSKIP(session ? qPrintable(session->why()) : "no X server");
        }
        TokenBinding unbound;
        AppContext ctx(unbound);
        ctx.values.PopupTitle = QStringLiteral("Pylon Geometry Notice");
        CMsnWnd notices(ctx);
        notices.ShowNotice(QStringLiteral("removed"));
        NoticePopup* popup = notices.window();
        QVERIFY(popup);
        popup->show();
        for (int tick = 0; tick < 60; ++tick) {  // up, then the hold ends
            notices.fireCurrentTimer();
        }
        QCOMPARE(notices.animation().timer(), NoticeAnimation::Timer::SlideOut);
        QVERIFY(QTest::qWaitForWindowExposed(popup));

        ConfigureRecorder recorder(session->display(), xcb_window_t(popup->winId()));
        QVERIFY(recorder.isUp());
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        while (notices.animation().shownHeight() > 2) {
            notices.fireCurrentTimer();
            QCoreApplication::processEvents();
        }
        // The last step is 2 pixels high; everything before it has arrived then.
        QTRY_VERIFY_WITH_TIMEOUT(
            !recorder.geometries().empty() && recorder.geometries().back().height() == 2, 20000);
        const std::vector<QRect>& seen = recorder.geometries();
        QVERIFY2(seen.size() >= 56, qPrintable(QString::number(seen.size())));
        for (const QRect& step : seen) {
            QVERIFY2(step.y() + step.height() == work.y() + work.height() &&
                         step.right() == work.right(),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(step.x())
                                    .arg(step.y())
                                    .arg(step.width())
                                    .arg(step.height())));
        }
    }
};

// The X server comes first: the application connects to it.
int main(int argc, char** argv) {
    XSession x(false);
    session = &x;
    if (x.isUp()) {
        qputenv("DISPLAY", x.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TestPopupGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_popupgeometry.moc"
