/*
 * Derives every path from the executable's path and a list of configuration directories, both
 * fixed at construction, so each query is string work plus existence checks on disk.
 * ConfigCandidates puts the INI beside the executable first, then pylon/pylon.ini in each
 * directory. ConfigPath takes the first of these that exists, and UrlSetPath follows that choice.
 * configDirs builds the directory list from the XDG variables, and the default constructor reads
 * them from the environment.
 */
#include "cprofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef PYLON_INSTALLED_XDG_DIR
#define PYLON_INSTALLED_XDG_DIR "/etc/xdg"
#endif

namespace {

const QString kConfigFile = QStringLiteral("pylon/pylon.ini");
const QString kUrlSetFile = QStringLiteral("URLSet.ini");

// cleanPath folds a doubled slash left by a directory given with a trailing one, along with any
// "." or ".." parts.
QString inDir(const QString& dir, const QString& name) {
    return QDir::cleanPath(dir + QLatin1Char('/') + name);
}

}  // namespace

CProfile::CProfile() : CProfile(QCoreApplication::applicationFilePath()) {}

CProfile::CProfile(QString executablePath) : CProfile(std::move(executablePath), configDirs()) {}

CProfile::CProfile(QString executablePath, QStringList configDirs)
    : exe_(std::move(executablePath)), dirs_(std::move(configDirs)) {}

QString CProfile::IniPath() const {
    const qsizetype slash = exe_.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = exe_.lastIndexOf(QLatin1Char('.'));
    // Only a dot inside the file name counts; "/dir.x/pylon" keeps its dir.
    const QString stem = dot > slash ? exe_.left(dot) : exe_;
    // For example, "/opt/pylon.bin" gives "/opt/pylon.ini", and "/opt/pylon" with no dot also
    // gives "/opt/pylon.ini".
    return stem + QStringLiteral(".ini");
}

QString CProfile::ExeDir() const {
    const qsizetype slash = exe_.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : exe_.left(slash);
}

QStringList CProfile::ConfigCandidates() const {
    QStringList places{IniPath()};
    for (const QString& dir : dirs_) {
        places << inDir(dir, kConfigFile);
    }
    return places;
}

QString CProfile::ConfigPath() const {
    for (const QString& place : ConfigCandidates()) {
        if (QFileInfo::exists(place)) {
            return place;
        }
    }
    return {};
}

QString CProfile::UrlSetPath() const {
    // A portable copy keeps everything beside itself.
    if (ConfigPath() == IniPath()) {
        return inDir(ExeDir(), kUrlSetFile);
    }
    const QString relative = QStringLiteral("pylon/") + kUrlSetFile;
    for (const QString& dir : dirs_) {
        if (const QString place = inDir(dir, relative); QFileInfo::exists(place)) {
            return place;
        }
    }
    // With no URLSet.ini found, the first directory is chosen, which configDirs fills with the
    // user's configuration directory when that is absolute. With no directories at all, the
    // executable's directory stands in.
    return dirs_.isEmpty() ? inDir(ExeDir(), kUrlSetFile) : inDir(dirs_.first(), relative);
}

QStringList CProfile::configDirs(const QString& configHome, const QString& configDirs,
                                 const QString& home, const QString& installedDir) {
    // The XDG rules: a relative entry is invalid and ignored.
    QStringList dirs;
    const auto add = [&dirs](const QString& dir) {
        const QString clean = QDir::cleanPath(dir);
        // Duplicates are tested on the cleaned form, so "/etc/xdg/" and "/etc/xdg" are listed
        // once.
        if (QDir::isAbsolutePath(dir) && !dirs.contains(clean)) {
            dirs << clean;
        }
    };
    add(QDir::isAbsolutePath(configHome) ? configHome : home + QStringLiteral("/.config"));
    QStringList system = configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Relative entries are dropped before the empty test, so a value holding only relative entries
    // also falls back to /etc/xdg.
    system.removeIf([](const QString& dir) { return !QDir::isAbsolutePath(dir); });
    if (system.isEmpty()) {
        system << QStringLiteral("/etc/xdg");
    }
    for (const QString& dir : system) {
        add(dir);
    }
    if (!installedDir.isEmpty()) {
        add(installedDir);
    }
    return dirs;
}

QStringList CProfile::configDirs() {
    return configDirs(qEnvironmentVariable("XDG_CONFIG_HOME"),
                      qEnvironmentVariable("XDG_CONFIG_DIRS"), QDir::homePath(),
                      QStringLiteral(PYLON_INSTALLED_XDG_DIR));
}
