#include "browserlink.h"

#include "ini/cini.h"
#include "token/tokenbinding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pylon {

namespace {
const QString kUrlSetFile = QStringLiteral("URLSet.ini");
}

QString UrlSetPath() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (QFileInfo(exeDir).isWritable()) {
        return QDir(exeDir).filePath(kUrlSetFile);
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("pylon/") + kUrlSetFile);
}

int ReadSetEvent(const QString& urlSetPath) {
    return CIni(urlSetPath).ReadInt(QStringLiteral("Setting"), QStringLiteral("SetEvent"), 0);
}

bool IsTokenWithoutContainers(const TokenBinding& api, const QByteArray& reader) {
    uint32_t count = 0;
    return api.QC_GetContainerNum(0, reader.constData(), &count) == PY_OK && count == 0;
}

int ReadRequestFlag(const TokenBinding& api, const QByteArray& reader, const QString& urlSetPath) {
    if (!IsTokenWithoutContainers(api, reader)) {
        return 0;
    }
    const int request =
        CIni(urlSetPath).ReadInt(QStringLiteral("REQUEST_CERT"), QStringLiteral("REQUEST"), 0);
    return request > 0 ? 1 : 0;
}

void ClearSslState() {}

void OpenUrlList(const QString&) {}

void CloseListedBrowserWindows(const QString&) {}

void OpenRequestAddress(const QString&) {}

void WatchBrowserProcesses(const TokenBinding&, ReaderList&, const std::function<void()>&) {}

}  // namespace pylon
