#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class XSession;

// A Wayland compositor of the test's own (weston with its desktop shell) in a
// private runtime directory, for tests that run the real binary as a native
// Wayland client. Its debug interface lists the windows on screen.
// Headless: no outputs to look at, no seat. SeatAndXwayland: weston's X11
// backend on a private Xvfb, whose keyboard and pointer make a seat (so a
// window gets the keyboard focus when it shows, as on a desktop), and
// XWayland for X11 clients, as in a GNOME or Plasma Wayland session (it needs
// /tmp/.X11-unix, made if missing: run in a private /tmp). Everything it
// starts ends with it.
class WaylandSession {
public:
    enum class Setup { Headless, SeatAndXwayland };

    explicit WaylandSession(Setup setup = Setup::Headless);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool isUp() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }
    // The runtime directory (XDG_RUNTIME_DIR) holding the compositor's socket.
    QString runtimeDir() const { return dir_.path(); }

    // The calling process's environment with Qt on Wayland, and DISPLAY set
    // to XWayland's display (else none).
    QProcessEnvironment environment() const;
    // XWayland's display (":0"), empty without.
    const QString& xDisplay() const { return xDisplay_; }

    // Titles of the top-level windows the process has on screen (mapped).
    QStringList windowsOf(qint64 pid) const;
    // Waits (bounded) until the process has / has no window titled title.
    bool waitForWindow(qint64 pid, const QString& title, bool shown, int timeoutMs) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<XSession> xvfb_;  // under the seat's weston
    std::unique_ptr<QProcess> weston_;
    QString socket_;
    QString xDisplay_;
    QString why_;
};
