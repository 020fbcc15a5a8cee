/*
 * Starts the pylon binary from the backend's build directory as a child process. Its environment
 * is cut off from the desktop: the given bus, no accessibility bridge, the C locale, and
 * temporary, runtime and config directories inside the object's own temporary directory. The
 * destructor kills the process if it is still running and waits up to ten seconds.
 */
#include "runningpylon.h"

#include "tokensimfixture.h"

#include <csignal>

#include <sys/prctl.h>

RunningPylon::RunningPylon(QProcessEnvironment env, const QString& busAddress,
                           const QStringList& arguments, bool keepErrors) {
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("TMPDIR"), dirs.path());
    // A Wayland session keeps its compositor's runtime directory.
    if (!env.contains(QStringLiteral("WAYLAND_DISPLAY"))) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dirs.path());
    }
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dirs.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dirs.filePath(QStringLiteral("xdg")));
    process.setProcessEnvironment(env);
    // Its warnings and any sanitizer report show in the test log.
    if (!keepErrors) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // PR_SET_PDEATHSIG has the kernel send SIGKILL to the child when its parent thread ends, so a
    // crashed test leaves no pylon behind.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(pylon::test::TokenSimFixture::binDir() + QStringLiteral("/pylon"), arguments);
}

RunningPylon::~RunningPylon() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}
