/*
 * Drives the notice with one timer slot. start() begins SlideIn, and each firing grows the shown
 * height by kStep until the full height, then switches to Hold. When Hold fires, SlideOut shrinks
 * the height by kStep per tick until it asks for Destroy. The caller runs the real timer from
 * timer() and period() and applies geometry() on Move.
 */
#include "noticeanimation.h"

void NoticeAnimation::start() {
    stop();
    shown_ = 0;
    hovered_ = false;
    geometry_ = QRect(0, 0, 0, 0);
    startTimer(Timer::SlideIn, kTickMs);
}

bool NoticeAnimation::stop() {
    const bool running = timer_ != Timer::None;
    timer_ = Timer::None;
    period_ = 0;
    return running;
}

void NoticeAnimation::startTimer(Timer timer, int periodMs) {
    timer_ = timer;
    period_ = periodMs;
}

QRect NoticeAnimation::placed(const QRect& workArea, int height) const {
    // The work area's own corner: with a panel at the left or top, or the
    // primary screen right of another, its origin is not (0, 0).
    const int x = workArea.x() + workArea.width() - kWidth;
    const int baseY = workArea.y() + workArea.height();
    return QRect(x, baseY - shown_, kWidth, height);
}

NoticeAnimation::Action NoticeAnimation::fire(const QRect& workArea) {
    switch (timer_) {
        case Timer::SlideIn:
            // With kHeight 116 and kStep 2, shown reaches 116 after 58 moves; the next firing sees
            // 116 > 114 and switches to Hold without moving.
            if (shown_ > kHeight - kStep) {
                stop();
                startTimer(Timer::Hold, kHoldMs);
                return Action::None;
            }
            shown_ += kStep;
            // Full height below a top edge at baseY - shown, so the part not yet shown lies below
            // the work area's bottom.
            geometry_ = placed(workArea, kHeight);
            return Action::Move;
        case Timer::Hold:
            stop();
            startTimer(Timer::SlideOut, kTickMs);
            return Action::None;
        case Timer::SlideOut:
            // From 116, 58 moves bring the height to 0; the next firing sees 0 < 2 and asks for
            // the window to be destroyed.
            if (shown_ < kStep) {
                stop();
                return Action::Destroy;
            }
            shown_ -= kStep;
            // Height equals what is shown, so the bottom edge stays on the work area's corner as
            // it shrinks.
            geometry_ = placed(workArea, shown_);
            return Action::Move;
        case Timer::None:
            break;
    }
    return Action::None;
}

void NoticeAnimation::mouseMoved() {
    hovered_ = true;
    stop();
}

void NoticeAnimation::mouseLeft() {
    // A leave with no move before it, or a second leave, does not restart the hold.
    if (!hovered_) {
        return;
    }
    hovered_ = false;
    // shown_ is kept, so after this hold the slide out starts from wherever the mouse froze it.
    startTimer(Timer::Hold, kLeaveHoldMs);
}
