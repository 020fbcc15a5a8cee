#pragma once

#include <QList>
#include <QString>

namespace pylonnss {

// One NSS database of the user's browsers.
struct UserDatabase {
    enum class Kind {
        Sql,      // cert9.db / pkcs11.txt: Pylon can list its module there
        Legacy,   // cert8.db / secmod.db only: left alone
        Missing,  // no database yet
    };
    QString name;  // for the report: "Chromium", "Firefox profile <name>"
    QString dir;
    Kind kind = Kind::Missing;
    bool create = false;  // made when missing (Chromium's shared database)
};

// Chromium's $HOME/.pki/nssdb, then each profile named in
// $HOME/.mozilla/firefox/profiles.ini.
QList<UserDatabase> userDatabases(const QString& home);

UserDatabase::Kind databaseKind(const QString& dir);

}  // namespace pylonnss
