/*
 * Polling helpers for end-to-end tests: each checks its condition every 50 ms until a
 * QDeadlineTimer expires, and the simulator waits are waitUntil over the QLSetDevChgFunc calls and
 * registrations the token simulator has recorded.
 */
#include "e2esupport.h"

#include "app/cpylonapp.h"
#include "tokensimfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace pylon::test {

bool waitForFile(const QString& path, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFile::exists(path)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// With effective uid 1000 this is tmpDir/pylon-1000/pylon- followed by CPylonApp::kInstanceKey.
QString instanceSocketIn(const QString& tmpDir) {
    return QDir(tmpDir).filePath(QStringLiteral("pylon-%1/pylon-%2")
                                     .arg(static_cast<qulonglong>(::geteuid()))
                                     .arg(QLatin1String(CPylonApp::kInstanceKey)));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done()) {
            return true;
        }
        QThread::msleep(50);
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    return done();
}

bool waitForCallbacks(const TokenSimFixture& sim, const QString& reader, int timeoutMs) {
    return waitUntil([&] { return sim.callCount(QStringLiteral("QLSetDevChgFunc"), reader) > 0; },
                     timeoutMs);
}

bool waitForStartUp(const TokenSimFixture& sim, const QString& reader, int timeoutMs) {
    return waitUntil(
        [&] {
            return !sim.registrations().empty() &&
                   sim.callCount(QStringLiteral("QLSetDevChgFunc"), reader) > 0;
        },
        timeoutMs);
}

}  // namespace pylon::test
