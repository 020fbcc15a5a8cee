/*
 * Two geometry helpers. One places the soft keyboard relative to the desktop centre, and the other
 * clamps a window's corner into the work area.
 */
#include "softkeyboardplacement.h"

#include <algorithm>

namespace pylon {

QPoint softKeyboardPosition(SoftKeyboardMode mode, const QRect& desktop, const QSize& keyboard) {
    // Integer division truncates toward zero, like the signed halving wanted.
    const int cx = (desktop.width() - keyboard.width()) / 2;
    const int cy = (desktop.height() - keyboard.height()) / 2;
    int shift = 0;
    if (mode == SoftKeyboardMode::Keypad) {
        shift = 2 * keyboard.width();
    } else if (mode == SoftKeyboardMode::Full) {
        // For example, a full keyboard 400 wide moves right by 340, and a keypad 100 wide moves
        // right by 200.
        shift = static_cast<int>(0.85 * keyboard.width());
    }
    return {desktop.left() + cx + shift, desktop.top() + cy};
}

QPoint keptInside(const QPoint& topLeft, const QSize& size, const QRect& workArea) {
    const auto clampAxis = [](int at, int length, int start, int span) {
        const int last = start + span - length;  // furthest start that still fits
        // For example, with start 0, span 1000 and length 300, last is 700, so 800 becomes 700 and
        // -20 becomes 0.
        return std::max(start, std::min(at, last));
    };
    return {clampAxis(topLeft.x(), size.width(), workArea.left(), workArea.width()),
            clampAxis(topLeft.y(), size.height(), workArea.top(), workArea.height())};
}

}  // namespace pylon
