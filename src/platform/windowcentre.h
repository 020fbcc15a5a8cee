#pragma once

#include <QRect>

class QWidget;

namespace pylon {

// The work area (the screen less panels and docks) of the window's screen,
// or of the primary screen before the window has one. Empty without screens.
QRect workArea(const QWidget* window);

// Moves a top-level window to the centre of its screen's work area without
// resizing it: x = A.left + (A.width - W.width) / 2, y likewise, halving
// toward zero. A window larger than the work area keeps its top-left corner
// in it.
void centreOnDesktop(QWidget* window);

}  // namespace pylon
