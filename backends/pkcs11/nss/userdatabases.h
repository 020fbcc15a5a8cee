#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace pylonnss {

// One NSS database of the user's browsers, or a place that could not be
// followed to one.
struct UserDatabase {
    enum class Kind {
        Sql,        // cert9.db / pkcs11.txt: Pylon can list its module there
        Legacy,     // cert8.db / secmod.db only: left alone
        Missing,    // no database yet
        Sandboxed,  // a snap or Flatpak browser: it cannot load a host module
        Refused,    // problem says why
    };
    QString name;  // for the report: "Chromium", "Firefox profile <name>"
    QString dir;   // resolved
    Kind kind = Kind::Missing;
    bool create = false;  // made when missing (Chromium's, Pylon's Firefox profile)
    QString problem;      // why, for Sandboxed and Refused
};

// Larger profiles.ini files, or more profiles in one, are not followed.
inline constexpr qint64 MaxProfilesIniBytes = 1024 * 1024;
inline constexpr int MaxProfiles = 100;

// The database Chromium uses: $HOME/.pki/nssdb when that folder exists,
// else $XDG_DATA_HOME/pki/nssdb (never ~/.pki: that would switch Chromium
// to an empty database). Then the private profile of the Firefox Pylon
// drives, when its folder exists (its database made when missing). Then each profile named in the
// profiles.ini of every Firefox and Thunderbird place below home. stop is asked between profiles;
// once it says yes the list ends there.
QList<UserDatabase> userDatabases(const QString& home, const std::function<bool()>& stop = {});

// What dir holds; problem says why for Refused.
UserDatabase::Kind databaseKind(const QString& dir, QString* problem);

// The path without "." and "..", links resolved where it exists; ".." at
// the root stays at the root.
QString resolvedPath(const QString& path);

}  // namespace pylonnss
