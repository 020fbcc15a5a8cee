/*
 * Finds the NSS databases that a user's browsers keep below home, and classifies each one. The
 * list starts with the shared database and the program's own browser profile, both allowed to be
 * created. Then it follows each known profiles.ini place: profiles in sandboxed places are
 * reported but not opened, and the rest are classified by databaseKind. Paths are resolved before
 * comparing, so a folder reached through two places appears once. The stop callback is asked
 * between places and between profiles.
 */
#include "userdatabases.h"

#include "profilesini.h"

#include "base/privateprofiles.h"
#include "base/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace pylonnss {
namespace {

enum class Sandbox { None, Snap, Flatpak };

struct ProfilePlace {
    QString browser;  // "Firefox", "Thunderbird", ...
    QString dir;      // where profiles.ini lives
    Sandbox sandbox = Sandbox::None;
};

// An unset, empty or relative variable falls back to home plus fallback.
QString xdgDir(const char* variable, const QString& home, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : home + fallback;
}

// Order matters: when two places name the same folder, the entry from the earlier place is kept by
// userDatabases.
QList<ProfilePlace> profilePlaces(const QString& home) {
    const QString config = xdgDir("XDG_CONFIG_HOME", home, QStringLiteral("/.config"));
    const QString snap = home + QStringLiteral("/snap/firefox/common");
    const QString flatpak = home + QStringLiteral("/.var/app/org.mozilla.firefox");
    const QString firefox = QStringLiteral("Firefox");
    return {
        {firefox, config + QStringLiteral("/mozilla/firefox")},
        {firefox, home + QStringLiteral("/.mozilla/firefox")},
        {QStringLiteral("Firefox ESR"), home + QStringLiteral("/.mozilla/firefox-esr")},
        {QStringLiteral("Thunderbird"), home + QStringLiteral("/.thunderbird")},
        {QStringLiteral("Firefox (snap)"), snap + QStringLiteral("/.mozilla/firefox"),
         Sandbox::Snap},
        {QStringLiteral("Firefox (snap)"), snap + QStringLiteral("/.config/mozilla/firefox"),
         Sandbox::Snap},
        {QStringLiteral("Firefox (Flatpak)"), flatpak + QStringLiteral("/.mozilla/firefox"),
         Sandbox::Flatpak},
        {QStringLiteral("Firefox (Flatpak)"), flatpak + QStringLiteral("/config/mozilla/firefox"),
         Sandbox::Flatpak},
    };
}

QString sandboxProblem(Sandbox sandbox) {
    return sandbox == Sandbox::Snap
               ? QStringLiteral(
                     "this browser runs as a snap and cannot reach the token through "
                     "Pylon (see docs/real-tokens.md: the snap's pcscd plug and module)")
               : QStringLiteral(
                     "this browser runs as a Flatpak and cannot reach the token "
                     "through Pylon (see docs/real-tokens.md)");
}

// Uses lstat, so a dangling link still counts as present and nothing is followed.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The profiles of one place, or the reason they cannot be followed.
void addProfiles(const ProfilePlace& place, QList<UserDatabase>& out,
                 const std::function<bool()>& stop) {
    const QString ini = place.dir + QStringLiteral("/profiles.ini");
    // Nothing at that name means the browser has no profiles there, and no entry is added.
    if (!exists(ini)) {
        return;
    }
    // Names the entry that reports a refusal of the whole file, rather than of one profile.
    const QString iniName =
        place.browser + QStringLiteral(" profiles (") + resolvedPath(ini) + QLatin1Char(')');
    auto refuse = [&](const QString& why) {
        out.append({iniName, resolvedPath(place.dir), UserDatabase::Kind::Refused, false, why});
    };
    const QString tooLarge = QStringLiteral("larger than 1 MB, not followed");
    // stat never blocks, whatever the file is; the read below checks the kind.
    if (QFileInfo(ini).size() > MaxProfilesIniBytes) {
        refuse(tooLarge);
        return;
    }
    const pylon::ini::FileRead read = pylon::ini::readRegularFile(ini);
    // The file may vanish after the lstat; that is treated as no file.
    if (read.status == pylon::ini::FileRead::Missing) {
        return;
    }
    if (read.status != pylon::ini::FileRead::Ok) {
        refuse(read.problem);
        return;
    }
    // Checked again on the data read, since the file may have grown after the stat.
    if (read.data.size() > MaxProfilesIniBytes) {
        refuse(tooLarge);
        return;
    }
    const ProfileList list = parseProfilesIni(read.data, MaxProfiles);
    for (const ProfileEntry& p : list.profiles) {
        if (stop && stop()) {
            return;
        }
        // A relative path is joined to the folder of profiles.ini; otherwise it is taken as
        // written and must be absolute. For example "abc.default" in "/h/.mozilla/firefox" becomes
        // "/h/.mozilla/firefox/abc.default".
        const QString joined = p.relative ? place.dir + QLatin1Char('/') + p.path : QString(p.path);
        const QString name = place.browser + QStringLiteral(" profile ") + p.name;
        if (!QDir::isAbsolutePath(joined)) {
            out.append({name, joined, UserDatabase::Kind::Refused, false,
                        QStringLiteral("the profile path is not absolute")});
            continue;
        }
        // A sandboxed profile is never classified, so its folder is not touched.
        UserDatabase db{name, resolvedPath(joined)};
        if (place.sandbox != Sandbox::None) {
            db.kind = UserDatabase::Kind::Sandboxed;
            db.problem = sandboxProblem(place.sandbox);
        } else {
            db.kind = databaseKind(db.dir, &db.problem);
        }
        out.append(db);
    }
    if (list.truncated) {
        // Added after the kept profiles, naming the file, not a profile.
        refuse(QStringLiteral("more than %1 profiles, the rest not followed").arg(MaxProfiles));
    }
}

}  // namespace

// An existing path comes back canonical, with links resolved. A missing path is cleaned lexically,
// and leading "/.." segments that would climb above the root are cut: "/../../a" becomes "/a", and
// "/.." becomes "/".
QString resolvedPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    QString clean = QDir::cleanPath(path);
    while (clean.startsWith(QStringLiteral("/../"))) {
        clean.remove(0, 3);
    }
    return clean == QStringLiteral("/..") ? QStringLiteral("/") : clean;
}

// Tests in order: missing, not a directory, no read, write and search access, sql files, legacy
// files; an empty folder counts as missing. A folder with both cert9.db and cert8.db counts as
// sql. problem must not be null; it is written for every kind but Sql.
UserDatabase::Kind databaseKind(const QString& dir, QString* problem) {
    const QFileInfo info(dir);
    if (!info.exists()) {
        *problem = QStringLiteral("no database yet (start the browser once)");
        return UserDatabase::Kind::Missing;
    }
    if (!info.isDir()) {
        *problem = QStringLiteral("not a directory");
        return UserDatabase::Kind::Refused;
    }
    if (::access(QFile::encodeName(dir).constData(), R_OK | W_OK | X_OK) != 0) {
        *problem = QStringLiteral("cannot use the folder: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return UserDatabase::Kind::Refused;
    }
    const QDir d(dir);
    if (exists(d.filePath(QStringLiteral("cert9.db"))) ||
        exists(d.filePath(QStringLiteral("pkcs11.txt")))) {
        return UserDatabase::Kind::Sql;
    }
    if (exists(d.filePath(QStringLiteral("cert8.db"))) ||
        exists(d.filePath(QStringLiteral("secmod.db")))) {
        *problem = QStringLiteral("legacy (dbm) database, left alone");
        return UserDatabase::Kind::Legacy;
    }
    *problem = QStringLiteral("no database yet (start the browser once)");
    return UserDatabase::Kind::Missing;
}

QList<UserDatabase> userDatabases(const QString& home, const std::function<bool()>& stop) {
    QList<UserDatabase> out;
    // ".pki/nssdb" under home is used when it is a directory; otherwise the data-home location is
    // used, whether it exists or not.
    QString chromium = home + QStringLiteral("/.pki/nssdb");
    if (!QFileInfo(chromium).isDir()) {
        chromium = xdgDir("XDG_DATA_HOME", home, QStringLiteral("/.local/share")) +
                   QStringLiteral("/pki/nssdb");
    }
    UserDatabase shared{QStringLiteral("Chromium"), resolvedPath(chromium)};
    shared.kind = databaseKind(shared.dir, &shared.problem);
    // Both of these entries may be created by registration, unlike the profiles, which must
    // already hold a database.
    shared.create = true;
    out.append(shared);

    // The profile of the Firefox Pylon drives is in no profiles.ini. Its
    // folder exists only once Pylon has chosen Firefox, and its database may
    // be made then: Firefox first starts after this registration.
    const QString own = pylon::pylonFirefoxProfileFolder(home);
    if (QFileInfo(own).isDir()) {
        UserDatabase firefox{QStringLiteral("Pylon's Firefox"), resolvedPath(own)};
        firefox.kind = databaseKind(firefox.dir, &firefox.problem);
        firefox.create = true;
        out.append(firefox);
    }

    // A stop request ends the search early; what was found so far is still deduplicated and
    // returned.
    for (const ProfilePlace& place : profilePlaces(home)) {
        if (stop && stop()) {
            break;
        }
        addProfiles(place, out, stop);
    }
    // Two places can name one folder ($XDG_CONFIG_HOME pointing into ~/.mozilla).
    QList<UserDatabase> unique;
    // The first entry that is not Refused wins for a folder, so the two leading entries come
    // before any profile. Refused entries are always kept and never hide a later entry for the
    // same folder.
    for (const UserDatabase& db : out) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const UserDatabase& u) {
            return u.dir == db.dir && u.kind != UserDatabase::Kind::Refused;
        });
        if (!seen || db.kind == UserDatabase::Kind::Refused) {
            unique.append(db);
        }
    }
    return unique;
}

}  // namespace pylonnss
