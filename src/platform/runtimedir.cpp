/*
 * Picks a directory private to the effective user. It takes XDG_RUNTIME_DIR when that is absolute,
 * a directory, owned by the user and closed to group and others. Otherwise it makes pylon-<uid>
 * under a usable temporary base. A refusal comes back as an empty path with a sentence saying why;
 * userRuntimeDir feeds in the environment value and Qt's temporary path.
 */
#include "runtimedir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace pylon {
namespace {

// Empty when st describes a directory of this user closed to everyone else.
QString whyNotPrivate(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("it is not a directory");
    }
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("it belongs to user %1").arg(st.st_uid);
    }
    // Any group or other bit refuses it; mode 0750 yields "others may use it (mode 0750)", padded
    // to four octal digits.
    if ((st.st_mode & 077) != 0) {
        return QStringLiteral("others may use it (mode %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

// The base must be absolute and a directory; stat follows links here, unlike the lstat check on
// the fallback itself.
bool isUsableBase(const QString& dir) {
    struct stat st {};
    return QDir::isAbsolutePath(dir) && ::stat(QFile::encodeName(dir).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

}  // namespace

RuntimeDir resolveRuntimeDir(const QByteArray& xdgRuntimeDir, const QString& tempDir) {
    const QString xdg = QFile::decodeName(xdgRuntimeDir);
    if (QDir::isAbsolutePath(xdg)) {
        struct stat st {};
        // A relative or empty value, or one failing these checks, falls through to the fallback
        // without a message.
        if (::stat(xdgRuntimeDir.constData(), &st) == 0 && whyNotPrivate(st).isEmpty()) {
            return {QDir::cleanPath(xdg), {}};
        }
    }

    const QString base = isUsableBase(tempDir) ? tempDir : QStringLiteral("/tmp");
    const QString own = QDir(base).filePath(QStringLiteral("pylon-%1").arg(::geteuid()));
    const QByteArray native = QFile::encodeName(own);
    // EEXIST is accepted: an existing name goes on to the checks below, which refuse it rather
    // than change its owner or mode.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {{},
                QStringLiteral("%1 cannot be created: %2")
                    .arg(own, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // lstat: a link planted under the name must not lead elsewhere.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        return {{},
                QStringLiteral("%1 cannot be examined: %2")
                    .arg(own, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    if (S_ISLNK(st.st_mode)) {
        return {{},
                QStringLiteral("%1 is not a private directory: it is a symbolic link").arg(own)};
    }
    if (const QString why = whyNotPrivate(st); !why.isEmpty()) {
        return {{}, QStringLiteral("%1 is not a private directory: %2").arg(own, why)};
    }
    return {own, {}};
}

RuntimeDir userRuntimeDir() {
    return resolveRuntimeDir(qgetenv("XDG_RUNTIME_DIR"), QDir::tempPath());
}

}  // namespace pylon
