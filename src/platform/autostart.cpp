/*
 * Reads and changes whether a login starts the tool by using desktop entries in the autostart
 * folders of the given configuration directories. readEntry classifies a file as missing, starting
 * or hidden. isEnabled asks the user's entry first and falls back to the first system entry found.
 * setEnabled writes the user's entry through writeEntry, which puts a regular file in place of any
 * link. To turn autostart off it removes that entry, or writes a hiding one when a system entry
 * would still start the tool.
 */
#include "autostart.h"

#include "base/replacefile.h"
#include "support/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace pylon {

namespace {

// Relative to each configuration directory: the user's entry and every system entry share this
// name, which is how the user's one overrides.
const QString kEntry = QStringLiteral("autostart/pylon.desktop");

enum class Entry { Missing, Starts, Hidden };

// Reads the keys that decide whether an entry starts anything.
Entry readEntry(const QString& path) {
    QFile file(path);
    // An unreadable file also counts as missing, so isEnabled then falls through to a system
    // entry.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return Entry::Missing;
    }
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Only keys under "[Desktop Entry]" count; lines in any other group are skipped until
            // that header appears again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Only these exact values hide an entry. "Hidden=false", or a file with neither key or no
        // main group at all, counts as starting.
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return Entry::Hidden;
        }
    }
    return Entry::Starts;
}

// The entry is always a regular file of our own: a link under its name is
// replaced (its target, wherever it is, keeps its own lines) and said so.
bool writeEntry(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(lcTray) << "cannot create the folder of" << path;
        return false;
    }
    const FileReplaced written = replaceFile(path, content, 0644);
    if (!written.ok) {
        qCWarning(lcTray) << "cannot write" << path << ":" << written.problem;
        return false;
    }
    if (!written.linkTarget.isEmpty()) {
        qCWarning(lcTray) << "replaced the link" << path << "by an entry of its own; its target"
                          << written.linkTarget << "was left alone";
    }
    return true;
}

}  // namespace

Autostart::Autostart(QStringList configDirs, QString executable)
    : dirs_(std::move(configDirs)), executable_(std::move(executable)) {}

QString Autostart::userEntryPath() const {
    // With no configuration directory there is no user entry, and setEnabled returns false.
    return dirs_.isEmpty() ? QString() : dirs_.first() + QLatin1Char('/') + kEntry;
}

bool Autostart::startsAtLogin(const QString& path) const {
    // Both sides are compared as canonical paths, so a link or ".." in either still matches the
    // autostart folder.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const bool inAutostart = std::any_of(dirs_.begin(), dirs_.end(), [&folder](const QString& dir) {
        return QFileInfo(dir + QStringLiteral("/autostart")).canonicalFilePath() == folder;
    });
    return inAutostart && readEntry(path) == Entry::Starts;
}

QString Autostart::systemEntryPath() const {
    // Starts at 1 because index 0 is the user's directory. The first system file found wins, even
    // when it is hidden.
    for (qsizetype i = 1; i < dirs_.size(); ++i) {
        const QString path = dirs_[i] + QLatin1Char('/') + kEntry;
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return {};
}

bool Autostart::isEnabled() const {
    // Any user entry that exists decides alone, so a hidden user entry overrides a starting system
    // one.
    if (const Entry user = readEntry(userEntryPath()); user != Entry::Missing) {
        return user == Entry::Starts;
    }
    const QString system = systemEntryPath();
    return !system.isEmpty() && readEntry(system) == Entry::Starts;
}

QString Autostart::execValue(const QString& program) {
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) {
        return {};
    }
    // A "%" would start a field code.
    QString value = program;
    // Doubling keeps "%" literal: "/opt/a%b" becomes "/opt/a%%b".
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    // Example: "/opt/a$b" holds "$", so it is quoted with "$" escaped as "\"/opt/a\\$b\"". The
    // last step then doubles that backslash.
    const bool quote =
        std::any_of(value.begin(), value.end(), [](QChar c) { return reserved.contains(c); });
    if (quote) {
        QString quoted;
        for (const QChar c : value) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                quoted += QLatin1Char('\\');
            }
            quoted += c;
        }
        value = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The entry format's own escape comes last: a backslash is written twice.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return value;
}

bool Autostart::setEnabled(bool on) const {
    const QString user = userEntryPath();
    if (user.isEmpty()) {
        return false;
    }
    if (on) {
        const QString exec = execValue(executable_);
        if (exec.isEmpty()) {
            qCWarning(lcTray) << "no autostart entry can start" << executable_;
            return false;
        }
        // Goes through writeEntry, so a link under the user's name becomes a regular file rather
        // than being written through.
        return writeEntry(user,
                          QByteArrayLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Pylon\n"
                                            "Comment=Watch USB security tokens from the tray\n"
                                            "Exec=") +
                              exec.toUtf8() +
                              QByteArrayLiteral("\n"
                                                "Icon=pylon\n"
                                                "Terminal=false\n"
                                                "NoDisplay=true\n"
                                                "X-GNOME-Autostart-enabled=true\n"));
    }
    // A link goes, never its target. A target that is an autostart entry of
    // its own starts the tool still; that is the user's file, so say so.
    if (const QString target = linkTargetOf(user); !target.isEmpty()) {
        // unlink removes the link itself and does not follow it.
        if (::unlink(QFile::encodeName(user).constData()) != 0) {
            qCWarning(lcTray) << "cannot remove the link" << user;
            return false;
        }
        qCWarning(lcTray) << "removed the link" << user << "; its target" << target
                          << "was left alone";
        // A link to a system entry of the same name is hidden below instead.
        if (QFileInfo(target).fileName() != QFileInfo(kEntry).fileName() && startsAtLogin(target)) {
            qCWarning(lcTray) << target << "is an autostart entry of its own and still starts"
                              << "at login: remove or hide it by hand";
            return false;
        }
    }
    const QString system = systemEntryPath();
    // A starting system entry would start the tool once the user's entry is gone, so a hiding user
    // entry overrides it.
    if (!system.isEmpty() && readEntry(system) == Entry::Starts) {
        return writeEntry(user, QByteArrayLiteral("[Desktop Entry]\n"
                                                  "Type=Application\n"
                                                  "Name=Pylon\n"
                                                  "Hidden=true\n"));
    }
    // Nothing to hide, so the user's file goes. A path that is no regular file, such as one
    // already missing, counts as done.
    if (QFileInfo(user).isFile() && !QFile::remove(user)) {
        qCWarning(lcTray) << "cannot remove" << user;
        return false;
    }
    return true;
}

}  // namespace pylon
