#include "xsession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>

#include <string>

namespace {

// Trayer maps its panel before it claims the tray selection; a client that
// looks in between finds no tray, so wait for the selection's owner.
bool waitForTraySelection(const QString& display, int timeoutMs) {
    const QByteArray name = display.toLocal8Bit();
    QDeadlineTimer deadline(timeoutMs);
    Display* dpy = XOpenDisplay(name.constData());
    if (dpy == nullptr) {
        return false;
    }
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    const Atom atom = XInternAtom(dpy, selection.c_str(), False);
    bool owned = false;
    while (!(owned = XGetSelectionOwner(dpy, atom) != None) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    XCloseDisplay(dpy);
    return owned;
}

void stop(std::unique_ptr<QProcess>& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

}  // namespace

XSession::XSession(bool withTray) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        why_ = QStringLiteral("Xvfb is not installed");
        return;
    }
    xvfb_ = std::make_unique<QProcess>();
    // -displayfd picks a free display and reports its number on stdout.
    xvfb_->start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24")});
    QDeadlineTimer deadline(15000);
    QByteArray number;
    while (!number.contains('\n') && !deadline.hasExpired() &&
           xvfb_->state() != QProcess::NotRunning) {
        xvfb_->waitForReadyRead(200);
        number += xvfb_->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        why_ = QStringLiteral("Xvfb did not report a display");
        stop(xvfb_);
        return;
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (withTray && !QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        tray_ = std::make_unique<QProcess>();
        tray_->setProcessEnvironment(environment());
        tray_->start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24")});
        tray_->waitForStarted(5000);
        // The tray host must own the selection before a client asks for it.
        waitForTraySelection(display_, 10000);
    }
}

XSession::~XSession() {
    stop(tray_);
    stop(xvfb_);
}

qint64 XSession::serverPid() const {
    return xvfb_ && isUp() ? xvfb_->processId() : 0;
}

QProcessEnvironment XSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A desktop's runtime directory would hold the instance lock of the
    // user's own pylon; without it each test's TMPDIR holds its own.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env;
}

QString XSession::run(const QString& program, const QStringList& args, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList XSession::copyFieldTexts(const QString& windowId, int stops) const {
    QStringList texts;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
    for (int i = 0; i < stops; ++i) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
        // The copy is the tool's to make after the keys reach it.
        QThread::msleep(150);
        const QString text =
            run(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), QStringLiteral("UTF8_STRING")},
                2000);
        if (!text.isEmpty()) {
            texts << text;
        }
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
    }
    return texts;
}

QStringList XSession::findWindows(const QString& namePattern, bool onlyVisible) const {
    QStringList args{QStringLiteral("search")};
    if (onlyVisible) {
        args << QStringLiteral("--onlyvisible");
    }
    args << QStringLiteral("--name") << namePattern;
    return run(QStringLiteral("xdotool"), args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool XSession::waitForWindow(const QString& namePattern, bool onlyVisible, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!findWindows(namePattern, onlyVisible).isEmpty()) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool XSession::waitForNoVisibleWindow(const QString& namePattern, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!findWindows(namePattern, true).isEmpty()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

bool XSession::screenshot(const QString& pngPath) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), pngPath});
    return p.waitForFinished(15000) && p.exitCode() == 0;
}
