/*
 * Replaces a file by writing a hidden temporary file beside it and renaming that over the name.
 * Readers then see either the old content or the new, and a link under the name is swapped out
 * rather than written through. linkTargetOf is used both on its own and to report which link was
 * replaced.
 */
#include "replacefile.h"

#include "base/fdwrite.h"
#include "base/uniquefd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylon {

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString linkTargetOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return {};
    }
    const QString target = QFileInfo(path).symLinkTarget();
    // A link whose target cannot be read still yields text, so a caller can tell a replaced link
    // from no link.
    return target.isEmpty() ? QStringLiteral("(unreadable)") : target;
}

FileReplaced replaceFile(const QString& path, const QByteArray& content, mode_t mode) {
    FileReplaced out;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            out.linkTarget = linkTargetOf(path);
        } else if (!S_ISREG(st.st_mode)) {
            out.problem = QStringLiteral("refused: not a regular file");
            return out;
        }
    } else if (errno != ENOENT) {
        out.problem = errorText(errno);
        return out;
    }

    // For /a/b/conf.ini the pattern is /a/b/.conf.ini.XXXXXX; keeping it in the same folder keeps
    // the rename on one filesystem.
    QByteArray pattern = QFile::encodeName(QFileInfo(path).absolutePath()) + "/." +
                         QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
    std::vector<char> temp(pattern.constData(), pattern.constData() + pattern.size() + 1);
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        out.problem = errorText(errno);
        out.linkTarget.clear();
        return out;
    }
    const bool written =
        ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    // errno is saved before the close, which may change it, so the reason reported is that of the
    // step that failed.
    const int writeError = errno;
    fd.reset();
    if (!written || ::rename(temp.data(), name.constData()) != 0) {
        out.problem = errorText(written ? errno : writeError);
        // Nothing was replaced, so no link target is reported.
        out.linkTarget.clear();
        ::unlink(temp.data());
        return out;
    }
    out.ok = true;
    return out;
}

}  // namespace pylon
