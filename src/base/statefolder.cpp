/*
 * Resolves the Pylon state folder from XDG_STATE_HOME, and uses ~/.local/state when the variable
 * is unset or not absolute.
 */
#include "statefolder.h"

#include <QDir>

namespace pylon {

QString pylonStateFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/pylon");
}

}  // namespace pylon
