#pragma once

#include <QString>
#include <QStringList>

// Paths derived from the running executable: its INI file (the file name cut
// at its last "." and given ".ini", or ".ini" appended when it has no dot)
// and its directory; and the configuration places of an installed tool.
//
// The configuration in use is the first of these that exists, never a merge:
// the INI beside the executable (a build tree, a portable copy), then
// "pylon/pylon.ini" in each XDG configuration directory ($XDG_CONFIG_HOME,
// then $XDG_CONFIG_DIRS, then the installed system place). URLSet.ini goes
// with it: beside the executable when the INI in use is there, otherwise the
// first "pylon/URLSet.ini" found in the same directories, and when there is
// none the user's own, where the web settings page creates it.
class CProfile {
public:
    CProfile();  // the running executable, the environment's directories
    explicit CProfile(QString executablePath);
    CProfile(QString executablePath, QStringList configDirs);

    QString IniPath() const;  // beside the executable, whether or not it exists
    QString ExeDir() const;

    // Every place looked at for the configuration, in order.
    QStringList ConfigCandidates() const;
    // The first candidate that exists; empty when none does.
    QString ConfigPath() const;
    QString UrlSetPath() const;

    // The XDG configuration directories, searched in this order:
    // configHome (empty: home/.config), each absolute entry of the
    // colon-separated configDirs (empty: /etc/xdg), then installedDir when it
    // is not listed yet (a tool installed under /usr/local keeps its system
    // file in /usr/local/etc/xdg, where nobody else looks).
    static QStringList configDirs(const QString& configHome, const QString& configDirs,
                                  const QString& home, const QString& installedDir);
    // From the environment and the place this build installs to.
    static QStringList configDirs();

private:
    QString exe_;
    QStringList dirs_;
};
