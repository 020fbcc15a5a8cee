#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace pylon {

// Writes a file whole, never through a link: the content is built aside in
// the same folder (a fresh name, opened exclusively) and renamed into place,
// so a link under the name is replaced, not followed, and its target stays as
// it was. A folder or any other kind of file under the name is refused.
struct FileReplaced {
    bool ok = false;
    QString problem;     // why nothing was written; empty when ok
    QString linkTarget;  // where the link that was replaced pointed; else empty
};
FileReplaced replaceFile(const QString& path, const QByteArray& content, mode_t mode);

// Where the link at path points, or empty when path is not a link.
QString linkTargetOf(const QString& path);

}  // namespace pylon
