#pragma once

namespace pylon {

// Whether the tool can put its own windows where it wants them (the popup
// above the tray, the keyboard beside the window): on X11, and offscreen
// where nothing is seen. A Wayland client cannot.
bool canPlaceWindows();

}  // namespace pylon
