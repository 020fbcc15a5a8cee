#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// A private X server (Xvfb, no TCP) with an optional tray host, for tests
// that run the real binary. Everything it starts ends with it.
class XSession {
public:
    explicit XSession(bool withTray = true);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // False when Xvfb is not installed or did not come up; why() says which.
    bool isUp() const { return !display_.isEmpty(); }
    const QString& why() const { return why_; }
    const QString& display() const { return display_; }
    // The X server's process id (0 when it is not up), for tests that stop
    // and continue it.
    qint64 serverPid() const;

    // Starts the tray host (trayer) now; true once it owns the tray
    // selection. The constructor calls it when asked for a tray.
    bool startTray();
    // Whether an icon is docked in that tray host.
    bool trayIconDocked() const;

    // The calling process's environment with DISPLAY set, Qt on xcb and no
    // XDG_RUNTIME_DIR (so a started pylon keeps its lock under TMPDIR).
    QProcessEnvironment environment() const;

    // Window ids whose name matches the regular expression, via xdotool.
    QStringList findWindows(const QString& namePattern, bool onlyVisible) const;
    // Waits (bounded) until a window with that name exists / is visible.
    bool waitForWindow(const QString& namePattern, bool onlyVisible, int timeoutMs) const;
    // Waits (bounded) until no visible window has that name.
    bool waitForNoVisibleWindow(const QString& namePattern, int timeoutMs) const;
    bool screenshot(const QString& pngPath) const;
    // Visible top-level windows of the process (by _NET_WM_PID) that ask to
    // be shown as dialogs (_NET_WM_WINDOW_TYPE_DIALOG): its message boxes
    // and dialogs, not its main window nor its notice popup.
    QStringList visibleDialogsOf(qint64 pid) const;
    // Gives the window the keyboard focus; false when it could not have it
    // (gone, unmapped) within a few seconds. There is no window manager.
    bool focusWindow(const QString& windowId) const;
    // Types the keys (xdotool names: "Return", "ctrl+c") into the focus.
    void pressKeys(const QStringList& keys) const;
    // The clipboard's text, empty when nobody owns it or it holds none.
    QString clipboardText() const;
    // Leaves the clipboard without owner, so a later text is a fresh copy.
    void clearClipboard() const;
    // What a user can copy out of a window's fields: focuses the window,
    // then takes stops steps along its focus chain with Tab, copying at each
    // (Ctrl+A, Ctrl+C) and reading the clipboard with xclip. A stop without
    // text leaves the clipboard as it was, so texts repeat.
    QStringList copyFieldTexts(const QString& windowId, int stops) const;

private:
    QString run(const QString& program, const QStringList& args, int timeoutMs = 5000) const;

    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> tray_;
    QString display_;
    QString why_;
};
