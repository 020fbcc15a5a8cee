#pragma once

#include <QByteArray>
#include <QString>

namespace pylon {

// A directory only this user can enter, for the instance lock and socket.
struct RuntimeDir {
    QString path;   // empty when none could be had
    QString error;  // why not, in plain words
};

// $XDG_RUNTIME_DIR when it is an absolute directory of this user that no one
// else may enter; otherwise "pylon-<uid>" under the temporary directory (or
// /tmp when that is unusable), created with mode 0700. A fallback that exists
// as anything but such a directory (another owner, wider mode, a symbolic
// link) is refused, never repaired or used.
RuntimeDir userRuntimeDir();

// The same choice for a given XDG_RUNTIME_DIR value and temporary directory.
RuntimeDir resolveRuntimeDir(const QByteArray& xdgRuntimeDir, const QString& tempDir);

}  // namespace pylon
