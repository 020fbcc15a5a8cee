#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A headless Wayland compositor of the test's own (weston's headless backend
// with its desktop shell, no XWayland) in a private runtime directory, for
// tests that run the real binary as a native Wayland client. Its debug
// interface lists the windows on screen. Everything it starts ends with it.
class WaylandSession {
public:
    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool isUp() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }
    // The runtime directory (XDG_RUNTIME_DIR) holding the compositor's socket.
    QString runtimeDir() const { return dir_.path(); }

    // The calling process's environment with Qt on Wayland and no X display.
    QProcessEnvironment environment() const;

    // Titles of the top-level windows the process has on screen (mapped).
    QStringList windowsOf(qint64 pid) const;
    // Waits (bounded) until the process has / has no window titled title.
    bool waitForWindow(qint64 pid, const QString& title, bool shown, int timeoutMs) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> weston_;
    QString socket_;
    QString why_;
};
