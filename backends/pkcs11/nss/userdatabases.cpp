#include "userdatabases.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace pylonnss {

UserDatabase::Kind databaseKind(const QString& dir) {
    const QDir d(dir);
    if (d.exists(QStringLiteral("cert9.db")) || d.exists(QStringLiteral("pkcs11.txt"))) {
        return UserDatabase::Kind::Sql;
    }
    if (d.exists(QStringLiteral("cert8.db")) || d.exists(QStringLiteral("secmod.db"))) {
        return UserDatabase::Kind::Legacy;
    }
    return UserDatabase::Kind::Missing;
}

QList<UserDatabase> userDatabases(const QString& home) {
    QList<UserDatabase> out;
    const QString chromium = home + QStringLiteral("/.pki/nssdb");
    out.append({QStringLiteral("Chromium"), chromium, databaseKind(chromium), true});

    const QString firefox = home + QStringLiteral("/.mozilla/firefox");
    const QString ini = firefox + QStringLiteral("/profiles.ini");
    if (!QFileInfo::exists(ini)) {
        return out;
    }
    QSettings profiles(ini, QSettings::IniFormat);
    for (const QString& group : profiles.childGroups()) {
        if (!group.startsWith(QStringLiteral("Profile"), Qt::CaseInsensitive)) {
            continue;  // [General], [Install...]
        }
        profiles.beginGroup(group);
        const QString path = profiles.value(QStringLiteral("Path")).toString();
        const bool relative = profiles.value(QStringLiteral("IsRelative"), 1).toInt() != 0;
        const QString name = profiles.value(QStringLiteral("Name"), path).toString();
        profiles.endGroup();
        if (path.isEmpty()) {
            continue;
        }
        const QString dir = QDir::cleanPath(relative ? firefox + QLatin1Char('/') + path : path);
        out.append({QStringLiteral("Firefox profile ") + name, dir, databaseKind(dir), false});
    }
    return out;
}

}  // namespace pylonnss
