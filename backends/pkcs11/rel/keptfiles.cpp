#include "keptfiles.h"

#include "base/regularfile.h"
#include "base/replacefile.h"
#include "base/statefolder.h"
#include "module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace pylonp11 {
namespace {

QString keptFilesFolder() {
    return pylon::pylonStateFolder() + QStringLiteral("/token-files");
}

// Serial number and label in hex: any byte a token may hold makes a file name.
QString keptFilePath(const CK_TOKEN_INFO& token, const QString& name) {
    const QByteArray serial =
        blankPadded(token.serialNumber, sizeof token.serialNumber).toUtf8().toHex();
    const QByteArray label = blankPadded(token.label, sizeof token.label).toUtf8().toHex();
    return keptFilesFolder() + QLatin1Char('/') + QString::fromLatin1(serial) + QLatin1Char('-') +
           QString::fromLatin1(label) + QLatin1Char('-') + name;
}

}  // namespace

std::optional<QByteArray> readKeptFile(const CK_TOKEN_INFO& token, const QString& name) {
    pylon::ini::FileRead read = pylon::ini::readRegularFile(keptFilePath(token, name), true);
    if (read.status != pylon::ini::FileRead::Ok) {
        return std::nullopt;
    }
    return std::move(read.data);
}

bool writeKeptFile(const CK_TOKEN_INFO& token, const QString& name, const QByteArray& value) {
    const QString folder = keptFilesFolder();
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())) {
        return false;
    }
    // Ours alone: the tags say which of the user's tokens had its PIN changed.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return pylon::replaceFile(keptFilePath(token, name), value, 0600).ok;
}

}  // namespace pylonp11
