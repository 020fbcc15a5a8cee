#pragma once

#include "nssdatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pylonnss {

struct Registration {
    bool listed = false;                  // at least one database lists the module now
    QStringList skipped;                  // "<database>: <reason>", similar ones summarised
    QList<SeenCertificate> certificates;  // what NSS sees on the token
};

// Asked between databases; once it says yes the work ends there.
using StopRequest = std::function<bool()>;

// Lists library in each NSS database of the user's browsers below home
// (Chromium's is created when missing), unless a module of the same library
// is listed there already, whatever its name; records each module it adds.
// The certificates come from the first database that lists the module.
// A withdrawal asked for meanwhile also ends it: what it would still add
// would be taken back at once.
Registration registerModule(const QString& home, const QString& library, const TokenIdentity& token,
                            const StopRequest& stop = {});

// Removes each module the record names, and only what Pylon could have
// added: a complete database that still lists a module of Pylon's name for
// the recorded library; a module the user listed is never touched and no
// database is ever created. A record line failing that is dropped with a
// log line. One line per module that could not be removed (kept in the
// record for the next try).
QStringList withdrawModules();

// The name under which Pylon lists its module; a database that has it
// already (for another library) gets "Pylon token module 2", and so on.
inline const QString ModuleName = QStringLiteral("Pylon token module");
bool isPylonModuleName(const QString& name);

}  // namespace pylonnss
