#include "certificatefiles.h"

#include "base/fdwrite.h"
#include "base/uniquefd.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace pylon {
namespace {}  // namespace

CertificateFiles::CertificateFiles(QString directory) : directory_(std::move(directory)) {}

CertificateFiles::~CertificateFiles() {
    for (const QString& path : std::as_const(written_)) {
        QFile::remove(path);
    }
}

std::optional<QString> CertificateFiles::write(const QByteArray& der) {
    QString directory = directory_;
    if (directory.isEmpty()) {
        // Qt makes sure this one belongs to the user and is private.
        directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (directory.isEmpty()) {
        return std::nullopt;
    }
    QByteArray name = QFile::encodeName(QDir(directory).filePath(QStringLiteral("CertXXXXXX.cer")));
    // mkostemps creates the file exclusively with mode 0600, so no other
    // user can swap or read it.
    UniqueFd fd(::mkostemps(name.data(), 4, O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    const bool ok = writeAll(fd.get(), der);
    const bool closed = fd.close();
    const QString path = QFile::decodeName(name);
    if (!ok || !closed) {
        QFile::remove(path);
        return std::nullopt;
    }
    written_ << path;
    return path;
}

}  // namespace pylon
