/*
 * Starts weston as a child process in a private runtime directory and waits for its socket, so
 * native Wayland clients can run against it. The SeatAndXwayland setup first starts its own
 * XSession without a tray for weston's X11 backend, then reads weston's log for the display
 * XWayland listens on. The constructor stops at the first failure and leaves the reason in why_,
 * which isUp() reads; a weston already started is still stopped by the destructor. environment()
 * points clients at this compositor, and windowsOf() runs weston-debug with that same environment
 * to read the scene graph, which waitForWindow() polls.
 */
#include "waylandsession.h"

#include "xsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>
#include <sys/stat.h>

WaylandSession::WaylandSession(Setup setup) {
    // weston-debug is needed later by windowsOf(), so a session without it is refused up front.
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("weston-debug")).isEmpty()) {
        why_ = QStringLiteral("weston is not installed");
        return;
    }
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary directory");
        return;
    }
    // Owner-only mode, the 0700 that XDG_RUNTIME_DIR is expected to have.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    socket_ = QStringLiteral("wayland-test");
    weston_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    // The caller's own sessions are taken away so nothing of the desktop the tests run in reaches
    // weston; the seat setup puts back DISPLAY of its own Xvfb below.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    weston_->setProcessEnvironment(env);
    // Runs in the child before weston is executed: the kernel sends SIGKILL when the parent thread
    // dies, so a crashed test leaves no compositor behind.
    weston_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    weston_->setStandardOutputFile(QProcess::nullDevice());
    weston_->setStandardErrorFile(QProcess::nullDevice());
    // --debug: the scene-graph stream that lists the windows on screen.
    QStringList arguments{QStringLiteral("--shell=desktop-shell.so"),
                          QStringLiteral("--socket=") + socket_, QStringLiteral("--idle-time=0"),
                          QStringLiteral("--debug")};
    const QString log = dir_.filePath(QStringLiteral("weston.log"));
    if (setup == Setup::Headless) {
        arguments << QStringLiteral("--backend=headless-backend.so");
    } else {
        // XWayland starts when the first X client connects; the log names its display.
        if (QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) {
            why_ = QStringLiteral("Xwayland is not installed");
            return;
        }
        xvfb_ = std::make_unique<XSession>(false);
        if (!xvfb_->isUp()) {
            why_ = xvfb_->why();
            return;
        }
        env.insert(QStringLiteral("DISPLAY"),
                   xvfb_->environment().value(QStringLiteral("DISPLAY")));
        // setProcessEnvironment took a copy earlier, so the DISPLAY just added to env reaches
        // weston only once it is set again.
        weston_->setProcessEnvironment(env);
        // mkpath also succeeds when the folder already exists; 01777 is world-writable with the
        // sticky bit, and chmod's result is not checked.
        if (QDir().mkpath(QStringLiteral("/tmp/.X11-unix"))) {
            ::chmod("/tmp/.X11-unix", 01777);
        }
        arguments << QStringLiteral("--backend=x11-backend.so") << QStringLiteral("--use-pixman")
                  << QStringLiteral("--xwayland") << QStringLiteral("--log=") + log;
    }
    weston_->start(QStringLiteral("weston"), arguments);
    QDeadlineTimer deadline(20000);
    const QString socketPath = dir_.filePath(socket_);
    // Stops early when weston exits; the check below then fails because no socket was made.
    while (!QFile::exists(socketPath) && !deadline.hasExpired() &&
           weston_->state() != QProcess::NotRunning) {
        QThread::msleep(50);
    }
    if (!QFile::exists(socketPath)) {
        why_ = QStringLiteral("weston did not come up");
        return;
    }
    if (setup == Setup::SeatAndXwayland) {
        static const QRegularExpression listening(
            QStringLiteral(R"(xserver listening on display (:\d+))"));
        // Shares the 20 s deadline with the socket wait. The whole log is read again every 50 ms;
        // a line "xserver listening on display :1" gives xDisplay_ ":1", no match leaves it empty.
        while (xDisplay_.isEmpty() && !deadline.hasExpired()) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly)) {
                xDisplay_ = listening.match(QString::fromUtf8(file.readAll())).captured(1);
            }
            if (xDisplay_.isEmpty()) {
                QThread::msleep(50);
            }
        }
        if (xDisplay_.isEmpty()) {
            why_ = QStringLiteral("weston's XWayland did not come up");
        }
    }
}

// terminate first, kill after 5 s; xvfb_ is destroyed after this body and dir_ last, so weston
// ends before the X server under it and before its runtime directory goes.
WaylandSession::~WaylandSession() {
    if (weston_ && weston_->state() != QProcess::NotRunning) {
        weston_->terminate();
        if (!weston_->waitForFinished(5000)) {
            weston_->kill();
            weston_->waitForFinished(3000);
        }
    }
}

QProcessEnvironment WaylandSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Headless, or XWayland never seen: DISPLAY is dropped so a client cannot reach the caller's X
    // server.
    if (xDisplay_.isEmpty()) {
        env.remove(QStringLiteral("DISPLAY"));
    } else {
        env.insert(QStringLiteral("DISPLAY"), xDisplay_);
    }
    return env;
}

QStringList WaylandSession::windowsOf(qint64 pid) const {
    QProcess debug;
    debug.setProcessEnvironment(environment());
    debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
    if (!debug.waitForFinished(10000)) {
        debug.kill();
        debug.waitForFinished(1000);
        // A timeout gives the same empty list as a process without windows.
        return {};
    }
    // "View 0 (role xdg_toplevel, PID 123, surface ID 13, top-level window 'T' of app, 0x..):"
    static const QRegularExpression view(
        QStringLiteral(R"(role xdg_toplevel, PID (\d+),.*top-level window '(.*)' of )"));
    QStringList titles;
    const QString graph = QString::fromUtf8(debug.readAllStandardOutput());
    // Example: "...PID 123, surface ID 13, top-level window 'T' of app, 0x..):" gives captured(1)
    // "123" and captured(2) "T"; the greedy title group runs to the last "' of " on the line.
    for (const QString& line : graph.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = view.match(line);
        if (match.hasMatch() && match.captured(1).toLongLong() == pid) {
            titles << match.captured(2);
        }
    }
    return titles;
}

bool WaylandSession::waitForWindow(qint64 pid, const QString& title, bool shown,
                                   int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Looked at before the deadline is checked, so timeoutMs 0 still gives one look; shown
        // false waits for the title to go. Each look may take up to 10 s of weston-debug, so the
        // wait can run past timeoutMs.
        if (windowsOf(pid).contains(title) == shown) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
}
