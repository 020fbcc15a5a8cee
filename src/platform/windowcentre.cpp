#include "windowcentre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pylon {

void centreOnDesktop(QWidget* window) {
    if (!window) {
        return;
    }
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect d = screen->geometry();
    const QRect w = window->frameGeometry();
    window->move(d.left() + (d.width() - w.width()) / 2, d.top() + (d.height() - w.height()) / 2);
}

}  // namespace pylon
