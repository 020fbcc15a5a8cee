#pragma once

#include <QRect>

// The popup's slide-in, hold and slide-out, driven by timer firings so that
// tests can step it without waiting. Only one timer runs at a time.
class NoticeAnimation {
public:
    enum class Timer { None = 0, SlideIn = 10, SlideOut = 11, Hold = 12 };
    enum class Action { None, Move, Destroy };

    static constexpr int kWidth = 181;
    static constexpr int kHeight = 116;
    static constexpr int kStep = 2;
    static constexpr int kTickMs = 10;
    static constexpr int kHoldMs = 5000;
    static constexpr int kLeaveHoldMs = 3000;

    // A new notice: height 0, not hovered, sliding in.
    void start();
    // The current timer fired. workArea is the primary screen minus its
    // panels; the popup's right and bottom edges meet its corner.
    Action fire(const QRect& workArea);
    // Mouse moved inside: freeze wherever it is.
    void mouseMoved();
    // Mouse left after a move: hold 3 s, then slide out from here.
    void mouseLeft();
    // Stops the current timer; true when one was running.
    bool stop();

    Timer timer() const { return timer_; }
    int period() const { return period_; }  // of the current timer, ms
    int shownHeight() const { return shown_; }
    bool hovered() const { return hovered_; }
    // Where the window is after the latest move ((0,0,0,0) before the first).
    QRect geometry() const { return geometry_; }

private:
    void startTimer(Timer timer, int periodMs);
    QRect placed(const QRect& workArea, int height) const;

    Timer timer_ = Timer::None;
    int period_ = 0;
    int shown_ = 0;
    bool hovered_ = false;
    QRect geometry_{0, 0, 0, 0};
};
