#include "waylandsession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

WaylandSession::WaylandSession() {
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("weston-debug")).isEmpty()) {
        why_ = QStringLiteral("weston is not installed");
        return;
    }
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary directory");
        return;
    }
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    socket_ = QStringLiteral("wayland-test");
    weston_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    weston_->setProcessEnvironment(env);
    weston_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    weston_->setStandardOutputFile(QProcess::nullDevice());
    weston_->setStandardErrorFile(QProcess::nullDevice());
    // --debug: the scene-graph stream that lists the windows on screen.
    weston_->start(
        QStringLiteral("weston"),
        {QStringLiteral("--backend=headless-backend.so"),
         QStringLiteral("--shell=desktop-shell.so"), QStringLiteral("--socket=") + socket_,
         QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
    QDeadlineTimer deadline(20000);
    const QString socketPath = dir_.filePath(socket_);
    while (!QFile::exists(socketPath) && !deadline.hasExpired() &&
           weston_->state() != QProcess::NotRunning) {
        QThread::msleep(50);
    }
    if (!QFile::exists(socketPath)) {
        why_ = QStringLiteral("weston did not come up");
    }
}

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
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

QStringList WaylandSession::windowsOf(qint64 pid) const {
    QProcess debug;
    debug.setProcessEnvironment(environment());
    debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
    if (!debug.waitForFinished(10000)) {
        debug.kill();
        debug.waitForFinished(1000);
        return {};
    }
    // "View 0 (role xdg_toplevel, PID 123, surface ID 13, top-level window 'T' of app, 0x..):"
    static const QRegularExpression view(
        QStringLiteral(R"(role xdg_toplevel, PID (\d+),.*top-level window '(.*)' of )"));
    QStringList titles;
    const QString graph = QString::fromUtf8(debug.readAllStandardOutput());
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
        if (windowsOf(pid).contains(title) == shown) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
}
