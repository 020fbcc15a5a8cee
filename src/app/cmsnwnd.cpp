/*
 * Drives the popup notices. The object owns the current NoticePopup and a NoticeAnimation, and
 * keeps one QBasicTimer in step with whichever timer the animation asks for. A notice replaces the
 * popup and starts the animation. The timer's firings step the animation, and the popup's mouse
 * signals feed back into it. A click or the animation's Destroy action retires the window.
 */
#include "cmsnwnd.h"

#include "app/appicon.h"
#include "app/noticepopup.h"
#include "base/utf8cut.h"
#include "support/textsource.h"
#include "view/appcontext.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>

// The heading joins the device name and the hint text with a space and is cut to fit
// kHeadingBytes; it is built once and given to every popup.
CMsnWnd::CMsnWnd(const AppContext& context, QObject* parent)
    : QObject(parent),
      ctx_(context),
      background_(pylon::noticeBackground()),
      heading_(pylon::compose(
          "%s %s", {ctx_.values.DeviceName, ctx_.texts.text("MsnWnd", "IDS_HINT", kHeadingBytes)},
          kHeadingBytes)) {}

CMsnWnd::~CMsnWnd() = default;

void CMsnWnd::ShowNotice(const QString& text) {
    // The running animation is stopped and its window retired before the new popup is made, so a
    // step still pending from the old notice does not act on the new window.
    StopCurrentTimer();
    destroyWindow();
    SetNoticeText(text);
    popup_ = std::make_unique<NoticePopup>(ctx_.values.PopupTitle, background_, heading_, text_);
    const NoticePopup* popup = popup_.get();
    connect(popup, &NoticePopup::mouseMoved, this, &CMsnWnd::onMouseMoved);
    connect(popup, &NoticePopup::mouseLeft, this, &CMsnWnd::onMouseLeft);
    connect(popup, &NoticePopup::clicked, this, &CMsnWnd::onClicked);
    animation_.start();
    syncTimer();
    Q_EMIT noticeStarted(text_);
}

bool CMsnWnd::SetNoticeText(const QString& text) {
    // A long report is cut rather than refused: refusing it would show the
    // previous notice's text as this one's.
    text_ = pylon::fitToBuffer(text, kNoticeTextBytes);
    // The cut text is shorter only when the input did not fit, so equal lengths mean it fitted
    // whole.
    return text_.size() == text.size();
}

int CMsnWnd::StopCurrentTimer() {
    const bool stopped = animation_.stop();
    syncTimer();
    return stopped ? 1 : 0;
}

void CMsnWnd::syncTimer() {
    // The QBasicTimer is restarted only when the animation switches to another timer; while it
    // asks for the same one, the running timer keeps its phase.
    if (animation_.timer() == armed_) {
        return;
    }
    armed_ = animation_.timer();
    if (armed_ == NoticeAnimation::Timer::None) {
        timer_.stop();
    } else {
        timer_.start(animation_.period(), Qt::PreciseTimer, this);
    }
}

void CMsnWnd::fireCurrentTimer() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect();
    const NoticeAnimation::Action action = animation_.fire(workArea);
    // The timer is resynced before the action is carried out, so whatever the step armed next is
    // already running or stopped.
    syncTimer();
    if (action == NoticeAnimation::Action::Destroy) {
        destroyWindow();
    } else if (action == NoticeAnimation::Action::Move && popup_) {
        popup_->setGeometry(animation_.geometry());
        popup_->update();
    }
}

void CMsnWnd::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) {
        fireCurrentTimer();
        return;
    }
    QObject::timerEvent(event);
}

void CMsnWnd::onMouseMoved() {
    animation_.mouseMoved();
    syncTimer();
}

void CMsnWnd::onMouseLeft() {
    animation_.mouseLeft();
    syncTimer();
}

void CMsnWnd::onClicked() {
    StopCurrentTimer();
    destroyWindow();
}

void CMsnWnd::destroyWindow() {
    if (!popup_) {
        return;
    }
    // Off the screen at once, freed after the current event has been handled;
    // its mouse reports no longer concern the next notice.
    popup_->disconnect(this);
    popup_->hide();
    retired_.push_back(std::move(popup_));
    QTimer::singleShot(0, this, &CMsnWnd::freeRetired);
}

void CMsnWnd::freeRetired() {
    retired_.clear();
}
