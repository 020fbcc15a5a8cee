#pragma once

#include <QByteArray>
#include <QEvent>

// The frame's private messages, carried as posted events. Names and numbers
// follow the original window messages (WM_USER + n); the last two are ours:
// the device callbacks may not touch the tray or CurrentToken from their own
// threads, so they ask the GUI thread to do it, in order with the rest.
namespace frame_events {

inline constexpr QEvent::Type WM_SHOW_NOTICE = QEvent::Type(QEvent::User + 101);
inline constexpr QEvent::Type WM_DEVICE_CHANGED = QEvent::Type(QEvent::User + 103);
inline constexpr QEvent::Type WM_URL_ACTION = QEvent::Type(QEvent::User + 104);
inline constexpr QEvent::Type WM_CERT_REQUEST = QEvent::Type(QEvent::User + 105);
inline constexpr QEvent::Type WM_TRAY_ICON_CHANGE = QEvent::Type(QEvent::User + 110);
inline constexpr QEvent::Type WM_SET_READER = QEvent::Type(QEvent::User + 111);

// Notice kinds of WM_SHOW_NOTICE.
inline constexpr int kNoticeInserted = 1;
inline constexpr int kNoticeRemoved = 2;
inline constexpr int kNoticeCertificate = 3;

// WM_URL_ACTION parameters.
inline constexpr int kOpenUrlList = 1;
inline constexpr int kCloseListedWindows = 2;  // and then forget, as below
// The driven browser forgets the TLS sessions, client-certificate choices
// and cookies the removed token's certificate won (no pages to close).
inline constexpr int kForgetSession = 3;

// WM_TRAY_ICON_CHANGE: param is the icon identity, add says which way.

}  // namespace frame_events

// One posted message. It owns copies of whatever text it carries, so the
// sender's buffers may go away before the GUI thread gets to it.
class FrameEvent : public QEvent {
public:
    FrameEvent(QEvent::Type type, int param, QByteArray reader = {}, QByteArray text = {},
               bool add = false)
        : QEvent(type),
          param_(param),
          reader_(std::move(reader)),
          text_(std::move(text)),
          add_(add) {}

    int param() const { return param_; }
    const QByteArray& reader() const { return reader_; }
    const QByteArray& text() const { return text_; }
    bool add() const { return add_; }

private:
    int param_;
    QByteArray reader_;
    QByteArray text_;
    bool add_;
};
