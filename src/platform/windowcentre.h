#pragma once

class QWidget;

namespace pylon {

// Moves a top-level window to the centre of its screen without resizing it:
// x = D.left + (D.width - W.width) / 2, y likewise, halving toward zero.
void centreOnDesktop(QWidget* window);

}  // namespace pylon
