#include "addedmodules.h"

#include "base/regularfile.h"
#include "base/uniquefd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylonnss {
namespace {

constexpr qsizetype MaxRecordBytes = 64 * 1024;

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why the record's name holds something Pylon must not replace or remove.
QString foreignFileProblem(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISREG(st.st_mode)) {
        return {};
    }
    return S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link, left alone")
                               : QStringLiteral("not a regular file, left alone");
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

QString addedModulesPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/pylon/nss-modules");
}

Record readAddedModules() {
    Record out;
    const QString path = addedModulesPath();
    if (QFileInfo(path).size() > MaxRecordBytes) {
        out.problem = QStringLiteral("larger than 64 KB, not read");
        return out;
    }
    const pylon::ini::FileRead read = pylon::ini::readRegularFile(path, true);
    if (read.status != pylon::ini::FileRead::Ok) {
        out.problem = read.problem;
        return out;
    }
    for (const QByteArray& line : read.data.left(MaxRecordBytes).split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() != 3 || fields[0].isEmpty() || fields[1].isEmpty()) {
            continue;
        }
        const AddedModule m{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]),
                            QString::fromUtf8(fields[2])};
        if (!out.modules.contains(m)) {
            out.modules.append(m);
        }
    }
    return out;
}

QString writeAddedModules(const QList<AddedModule>& modules) {
    const QString path = addedModulesPath();
    const QByteArray name = QFile::encodeName(path);
    if (const QString problem = foreignFileProblem(name); !problem.isEmpty()) {
        return problem;
    }
    if (modules.isEmpty()) {
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            return lastError();
        }
        return {};
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("cannot create its folder");
    }
    QByteArray text;
    for (const AddedModule& m : modules) {
        // Registration skips databases and libraries whose paths hold a tab
        // or a line break, so every field fits one line.
        text += m.dir.toUtf8() + '\t' + m.name.toUtf8() + '\t' + m.library.toUtf8() + '\n';
    }
    // A fresh file beside it (O_EXCL: never an existing name or link), then a
    // rename, which replaces the name itself and never follows a link.
    QByteArray temporary = name + ".XXXXXX";
    const pylon::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return lastError();
    }
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
        const QString problem = lastError();
        ::unlink(temporary.constData());
        return problem;
    }
    if (const QString problem = foreignFileProblem(name); !problem.isEmpty()) {
        ::unlink(temporary.constData());
        return problem;
    }
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const QString problem = lastError();
        ::unlink(temporary.constData());
        return problem;
    }
    return {};
}

}  // namespace pylonnss
