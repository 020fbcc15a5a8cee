/*
 * Finds the work area of a window's screen and centres a top-level window within it.
 */
#include "windowcentre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pylon {

QRect workArea(const QWidget* window) {
    QScreen* screen =
        window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void centreOnDesktop(QWidget* window) {
    if (!window) {
        return;
    }
    const QRect area = workArea(window);
    if (area.isEmpty()) {
        return;
    }
    const QRect w = window->frameGeometry();
    // Example: area 0,0 1920×1040 and a frame of 800×600 give x = 560 and y = 220.
    const int x = area.left() + (area.width() - w.width()) / 2;
    const int y = area.top() + (area.height() - w.height()) / 2;
    // A frame larger than the area gives a negative offset, which is clamped to the area's edge.
    window->move(std::max(x, area.left()), std::max(y, area.top()));
}

}  // namespace pylon
