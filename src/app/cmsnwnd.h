#pragma once

#include "app/noticeanimation.h"

#include <QBasicTimer>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <memory>
#include <vector>

struct AppContext;
class NoticePopup;

// The popup notices. One object lives for the whole run; every notice gets a
// window of its own, which slides up from the bottom-right corner of the
// work area, holds, slides away and goes.
class CMsnWnd : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoticeTextBytes = 1024;
    static constexpr int kHeadingBytes = 256;

    explicit CMsnWnd(const AppContext& context, QObject* parent = nullptr);
    ~CMsnWnd() override;

    // Replaces any notice on screen and starts sliding in from height 0. The
    // caller shows the window.
    void ShowNotice(const QString& text);
    // Takes text, cut on a character boundary to fit the 1,024-byte buffer
    // with its terminator. True when it fitted whole.
    bool SetNoticeText(const QString& text);
    // 1 when a timer was running and has been stopped, else 0.
    int StopCurrentTimer();

    // What the current timer does when it fires; the timer calls it, and
    // tests call it to step the animation without waiting.
    void fireCurrentTimer();

    NoticePopup* window() const { return popup_.get(); }
    const NoticeAnimation& animation() const { return animation_; }
    const QString& heading() const { return heading_; }
    const QString& noticeText() const { return text_; }

Q_SIGNALS:
    // A notice has replaced whatever was on screen.
    void noticeStarted(const QString& text);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void onMouseMoved();
    void onMouseLeft();
    void onClicked();
    void syncTimer();
    void destroyWindow();
    void freeRetired();

    const AppContext& ctx_;
    QPixmap background_;
    QString heading_;
    QString text_;
    NoticeAnimation animation_;
    QBasicTimer timer_;
    NoticeAnimation::Timer armed_ = NoticeAnimation::Timer::None;
    // Top-level, so no parent owns it. A destroyed window is retired first:
    // the request may come from inside its own event handler.
    std::unique_ptr<NoticePopup> popup_;
    std::vector<std::unique_ptr<NoticePopup>> retired_;
};
