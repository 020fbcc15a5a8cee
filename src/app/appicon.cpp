#include "appicon.h"

#include <QLinearGradient>
#include <QPainter>

namespace pylon {

namespace {
const QColor kBorder(0x5b, 0x86, 0xb3);
}  // namespace

QIcon appIcon() {
    // The installed icon, compiled in: the theme's copy is not looked up, so
    // the tool looks the same installed or not. Only the sizes a tray, a menu
    // or a window frame shows: every size given is decoded and kept, and the
    // window's icon hands all of them to the window manager. Read as PNG by
    // name, so no image plugin is loaded to guess the format.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/pylon-%1.png").arg(size), "PNG"));
    }
    return icon;
}

QPixmap noticeBackground() {
    QPixmap background(183, 118);
    QPainter p(&background);
    QLinearGradient fade(0, 0, 0, 118);
    fade.setColorAt(0, QColor(0xf4, 0xf8, 0xfc));
    fade.setColorAt(1, QColor(0xc9, 0xdc, 0xef));
    p.fillRect(background.rect(), fade);
    p.setPen(kBorder);
    p.drawRect(0, 0, 182, 117);
    p.setPen(QColor(0x8f, 0xb0, 0xd3));
    p.drawLine(4, 30, 178, 30);  // under the heading
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBorder);
    p.drawRoundedRect(QRectF(8, 8, 14, 14), 3, 3);  // a mark before the heading
    p.setBrush(QColor(0xf4, 0xf8, 0xfc));
    p.drawEllipse(QPointF(15, 15), 3, 3);
    return background;
}

}  // namespace pylon
