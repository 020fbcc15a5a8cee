/*
 * Reports whether the Qt platform plugin is xcb or offscreen.
 */
#include "windowplacement.h"

#include <QGuiApplication>

namespace pylon {

bool canPlaceWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

}  // namespace pylon
