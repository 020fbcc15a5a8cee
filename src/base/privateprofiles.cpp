/*
 * Builds the Firefox profile path from XDG_CACHE_HOME, and falls back to home's .cache when the
 * variable is unset or relative.
 */
#include "privateprofiles.h"

#include <QDir>

namespace pylon {

QString pylonFirefoxProfileFolder(const QString& home) {
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base = QDir::isAbsolutePath(cache) ? cache : home + QStringLiteral("/.cache");
    return base + QStringLiteral("/pylon/firefox-profile");
}

}  // namespace pylon
