#include "appicon.h"

#include <QLinearGradient>
#include <QPainter>

namespace pylon {

namespace {
const QColor kInk(0x2f, 0x5f, 0x8f);
const QColor kBorder(0x5b, 0x86, 0xb3);
}  // namespace

QIcon appIcon() {
    QPixmap key(64, 64);
    key.fill(Qt::transparent);
    QPainter p(&key);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(14, 4, 36, 40), 6, 6);  // the token's body
    p.drawRect(28, 44, 8, 16);                       // its connector
    p.drawRect(36, 50, 8, 4);
    p.drawRect(36, 56, 6, 4);
    p.setBrush(QColor(0xe8, 0xc5, 0x47));
    p.drawRect(22, 12, 20, 14);  // the chip
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 36), 3, 3);  // the light
    return QIcon(key);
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
