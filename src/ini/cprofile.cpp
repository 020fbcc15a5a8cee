#include "cprofile.h"

#include <QCoreApplication>

CProfile::CProfile() : exe_(QCoreApplication::applicationFilePath()) {}

CProfile::CProfile(QString executablePath) : exe_(std::move(executablePath)) {}

QString CProfile::IniPath() const {
    const qsizetype slash = exe_.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = exe_.lastIndexOf(QLatin1Char('.'));
    // Only a dot inside the file name counts; "/dir.x/pylon" keeps its dir.
    const QString stem = dot > slash ? exe_.left(dot) : exe_;
    return stem + QStringLiteral(".ini");
}

QString CProfile::ExeDir() const {
    const qsizetype slash = exe_.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : exe_.left(slash);
}
