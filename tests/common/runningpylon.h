#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real pylon on a display of the test's (the environment given: an X
// server's or a Wayland compositor's) with a private session bus, its own
// TMPDIR, runtime and configuration directories, no accessibility bridge and
// the C locale. It is killed when the test process dies, and at the end if
// still running. Its stderr shows in the test log, or with keepErrors is kept
// for the test to read (process.readAllStandardError()).
struct RunningPylon {
    RunningPylon(QProcessEnvironment env, const QString& busAddress,
                 const QStringList& arguments = {}, bool keepErrors = false);
    ~RunningPylon();
    RunningPylon(const RunningPylon&) = delete;
    RunningPylon& operator=(const RunningPylon&) = delete;

    QTemporaryDir dirs;
    QProcess process;
};
