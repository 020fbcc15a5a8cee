#pragma once

#include <QIcon>

namespace pylon {

// The program's own icon: the tray icons, the frame and the About box.
inline QIcon appIcon() {
    return QIcon(QStringLiteral(":/pylon-icon.png"));
}

}  // namespace pylon
