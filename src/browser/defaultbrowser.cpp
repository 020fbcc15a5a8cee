/*
 * Finds the desktop's default web browser by reading mimeapps.list files in turn for the https
 * handler, then the http one. It takes the first listed desktop entry that exists and returns the
 * first word of its Exec line.
 */
#include "defaultbrowser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace pylon {

namespace {

// The value of key in section of a desktop-style file; empty when absent.
QString desktopFileValue(const QString& path, QByteArrayView section, QByteArrayView key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    bool inSection = false;
    // Only the first 256 KiB is read. A section header switches inSection on or off, and the first
    // matching key inside the section wins.
    for (const QByteArray& raw : file.read(256 * 1024).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inSection = line == QByteArray("[") + section.toByteArray() + "]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // equals > 0 skips lines with an empty key; from "x-scheme-handler/https=firefox.desktop;"
        // the value is "firefox.desktop;".
        if (inSection && equals > 0 && line.left(equals).trimmed() == key) {
            return QString::fromUtf8(line.mid(equals + 1).trimmed());
        }
    }
    return {};
}

QString handlerOf(QByteArrayView mimeType) {
    for (const QString& path : MimeAppsFiles()) {
        const QString value = desktopFileValue(path, "Default Applications", mimeType);
        // An id without an installed desktop entry is passed over for the next id, and then for
        // the next file.
        for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString entry =
                QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id.trimmed());
            if (!entry.isEmpty()) {
                return entry;
            }
        }
    }
    return {};
}

}  // namespace

QStringList MimeAppsFiles() {
    QStringList files;
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(':', Qt::SkipEmptyParts);
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        for (const QString& desktop : desktops) {
            files << QDir(dir).filePath(desktop + QStringLiteral("-mimeapps.list"));
        }
        files << QDir(dir).filePath(QStringLiteral("mimeapps.list"));
    }
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        files << QDir(dir).filePath(QStringLiteral("mimeapps.list"))
              << QDir(dir).filePath(QStringLiteral("defaults.list"));
    }
    return files;
}

QString DefaultWebBrowserProgram() {
    QString entry = handlerOf("x-scheme-handler/https");
    if (entry.isEmpty()) {
        entry = handlerOf("x-scheme-handler/http");
    }
    if (entry.isEmpty()) {
        return {};
    }
    const QStringList command =
        QProcess::splitCommand(desktopFileValue(entry, "Desktop Entry", "Exec"));
    return command.isEmpty() ? QString() : command.first();
}

}  // namespace pylon
