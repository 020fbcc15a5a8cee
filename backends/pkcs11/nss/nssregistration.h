#pragma once

#include "nssdatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pylonnss {

struct Registration {
    bool listed = false;                  // at least one database lists the module now
    QStringList skipped;                  // "<database>: <reason>", one per database left out
    QList<SeenCertificate> certificates;  // what NSS sees on the token
};

// Lists library in each NSS database of the user's browsers below home
// (Chromium's is created when missing), unless a module of the same library
// is listed there already, whatever its name; records each module it adds.
// The certificates come from the first database that lists the module.
Registration registerModule(const QString& home, const QString& library,
                            const TokenIdentity& token);

// Removes each module the record names, and only while the database still
// lists it for the recorded library; a module the user listed is never
// touched. One line per module that could not be removed (kept in the
// record for the next try).
QStringList withdrawModules();

// The name under which Pylon lists its module.
inline const QString ModuleName = QStringLiteral("Pylon token module");

}  // namespace pylonnss
