#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace pylon {

// The X11 tray manager of the default screen: whether one owns the
// _NET_SYSTEM_TRAY_S<n> selection now, and a signal when one announces
// itself (the MANAGER message every tray manager sends to the root window
// when it takes the selection). Its own connection, woken by the server
// only. Without an X11 display it finds none and never signals.
class X11TrayManagerWatch : public QObject {
    Q_OBJECT
public:
    explicit X11TrayManagerWatch(const QByteArray& displayName, QObject* parent = nullptr);
    ~X11TrayManagerWatch() override;

    bool hasManager() const;

Q_SIGNALS:
    void managerAppeared();

private:
    void readEvents();
    void disconnectFromServer();

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t selection_ = 0;
    uint32_t managerAtom_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pylon
