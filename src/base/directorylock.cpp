#include "directorylock.h"

#include "filelock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace pylon::ini {
namespace {

// Beyond this a chain of links is a loop; the path is taken as it is.
constexpr int kMostLinks = 40;

}  // namespace

DirectoryLock::DirectoryLock(const QString& filePath, int waitMs) {
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    UniqueFd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return;
    }
    if (pylon::lockWithin(fd.get(), LOCK_EX, QDeadlineTimer(waitMs))) {
        fd_ = std::move(fd);
    } else {
        busy_ = errno == EWOULDBLOCK;
    }
}

QString writtenPath(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == kMostLinks) {
            return path;
        }
        info.setFile(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

}  // namespace pylon::ini
