#include "statedir.h"

#include "ini/privateprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace tokensim {

QString moduleDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 || !info.dli_fname) {
        return QDir::currentPath();
    }
    QString path = QString::fromLocal8Bit(info.dli_fname);
    if (!path.contains(QLatin1Char('/'))) {
        // The main executable may report a bare name; /proc knows its real path.
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    }
    return QFileInfo(path).absolutePath();
}

QString resolveStateDir() {
    if (const char* env = std::getenv("TOKENSIM_STATE_DIR"); env && *env) {
        return QString::fromLocal8Bit(env);
    }
    const QString conf = moduleDirectory() + QStringLiteral("/tokensim.conf");
    const QString configured =
        pylon::ini::readProfileString(conf, QStringLiteral("TokenSim"), QStringLiteral("StateDir"));
    if (!configured.isEmpty()) {
        return configured;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/tokensim");
    }
    return QStringLiteral("/tmp/tokensim-%1").arg(getuid());
}

bool ensureDirectory(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return true;
    }
    if (!QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

bool writeFileAtomic(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

StateLock::StateLock(const QString& stateDir, Mode mode) {
    // Readers never create the state directory: a missing one reads as empty,
    // and a watcher must not resurrect a directory a test just removed.
    if (mode == Shared ? !QFileInfo(stateDir).isDir() : !ensureDirectory(stateDir)) {
        return;
    }
    const QByteArray path = QFile::encodeName(stateDir + QStringLiteral("/lock"));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        return;
    }
    int rc;
    do {
        rc = ::flock(fd_, mode == Exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

StateLock::~StateLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing drops the lock
    }
}

}  // namespace tokensim
