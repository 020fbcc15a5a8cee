#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace pylon {

class X11TrayManagerWatch;

// Which kind of desktop tray takes the tool's icons.
enum class TrayKind {
    None,
    StatusNotifier,  // a StatusNotifierWatcher on the session bus with a host registered
    XEmbed,          // an X11 tray manager owning _NET_SYSTEM_TRAY_S<n>
};

// How the session bus's StatusNotifierWatcher answered.
enum class WatcherAnswer {
    Ready,     // a host is registered
    NoHost,    // it answered: no host
    Absent,    // nobody owns the name (or there is no session bus)
    NoAnswer,  // it owns the name but did not answer in time, or answered with an error
};

// Whether a tray is there, decided without waiting on the desktop for more
// than timeoutMs: Qt's own check introspects the watcher with D-Bus's 25 s
// default and remembers its answer for the life of the process, so it is
// asked only once a tray is known. A watcher that does not answer counts as
// no tray (Qt would block on it as well).
struct TrayPresence {
    TrayKind kind = TrayKind::None;
    WatcherAnswer watcher = WatcherAnswer::Absent;
};
TrayPresence findTray(int timeoutMs);

// Tells of a tray host that appears or comes back while the tool runs: a
// watcher that takes its name or has a host registered, and on X11 a tray
// manager announcing itself on the root window. Woken by the bus and the X
// server only; nothing runs while nothing changes.
class TrayArrivals : public QObject {
    Q_OBJECT
public:
    // watcher: how the watcher answered at start (findTray).
    TrayArrivals(int timeoutMs, WatcherAnswer watcher, QObject* parent = nullptr);
    ~TrayArrivals() override;

Q_SIGNALS:
    void trayAppeared(pylon::TrayKind kind);

private Q_SLOTS:
    void askWatcher();

private:
    void onManagerAppeared();

    int timeoutMs_;
    WatcherAnswer watcher_;
    std::unique_ptr<X11TrayManagerWatch> xembed_;
    int question_ = 0;  // only the latest question's answer counts
};

}  // namespace pylon
