#pragma once

#include "app/softkeyboardlayout.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pylon {

// Centred on the desktop, then moved right by twice the keypad's width, or
// by 0.85 of the full keyboard's width (truncated toward zero).
QPoint softKeyboardPosition(SoftKeyboardMode mode, const QRect& desktop, const QSize& keyboard);

// The top-left corner moved as little as needed for a window of this size
// to lie inside the work area; a window larger than the area keeps to its
// left or top edge.
QPoint keptInside(const QPoint& topLeft, const QSize& size, const QRect& workArea);

}  // namespace pylon
