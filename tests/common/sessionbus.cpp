/*
 * Starts a private dbus-daemon from a configuration file written into a temporary directory, then
 * reads back the address the daemon prints. The constructor stops at the first failure and records
 * the reason in why_, leaving address_ empty so isUp() is false. The failures are: no dbus-daemon
 * on the PATH, no temporary directory, an unwritable configuration, or no address printed within
 * twenty seconds. The destructor asks the daemon to terminate, then kills it if it has not ended
 * within five seconds.
 */
#include "sessionbus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

namespace {

// The session bus's usual policy, listening only on the socket given.
QByteArray configFor(const QString& socketPath) {
    // The policy lets any connection send to any destination, eavesdrop and own any name, so test
    // services can claim their names freely.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socketPath.toUtf8() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

SessionBus::SessionBus() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        why_ = QStringLiteral("dbus-daemon is not installed (package dbus)");
        return;
    }
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary directory for the bus");
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(configFor(dir_.filePath(QStringLiteral("bus")))) < 0) {
        why_ = QStringLiteral("cannot write the bus configuration");
        return;
    }
    file.close();
    // A test that crashes must not leave the daemon behind.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --print-address=1 makes the daemon write its address to descriptor 1, which is stdout,
    // ending with a newline; --nofork keeps it as this QProcess's own child so terminate() reaches
    // it.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    QDeadlineTimer deadline(20000);
    QByteArray printed;
    // Reads stdout in 200 ms slices until a whole line has arrived, the 20 s deadline passes or
    // the daemon exits; a partial line keeps the loop going.
    while (!printed.contains('\n') && !deadline.hasExpired() &&
           daemon_.state() != QProcess::NotRunning) {
        daemon_.waitForReadyRead(200);
        printed += daemon_.readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        why_ = QStringLiteral("dbus-daemon did not report its address: ") +
               QString::fromLocal8Bit(daemon_.readAllStandardError());
        return;
    }
    // Only the first line counts, trimmed of surrounding whitespace.
    address_ = QString::fromUtf8(printed.left(printed.indexOf('\n')).trimmed());
}

SessionBus::~SessionBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        // SIGTERM first, then SIGKILL if the daemon is still alive after five seconds, and each
        // wait is bounded.
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}
