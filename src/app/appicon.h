#pragma once

#include <QIcon>
#include <QPixmap>

namespace pylon {

// The program's own pictures, drawn rather than loaded so that they need no
// resource file: the icon of the tray, the frame and the About box, and the
// popup's 183 x 118 background.
QIcon appIcon();
QPixmap noticeBackground();

}  // namespace pylon
