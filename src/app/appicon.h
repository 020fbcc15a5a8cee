#pragma once

#include <QIcon>
#include <QPixmap>

namespace pylon {

// The icon of the tray, the frame and the About box: the installed icon
// (res/icons), compiled in as a resource.
QIcon appIcon();
// The popup's 183 x 118 background, drawn.
QPixmap noticeBackground();

}  // namespace pylon
