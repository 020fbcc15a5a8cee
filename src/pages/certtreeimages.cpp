#include "certtreeimages.h"

#include <QBitmap>
#include <QPainter>

namespace pylon {
namespace {

constexpr int kSide = 16;
const QColor kTransparent(255, 0, 255);
const QColor kInk(0x2f, 0x5f, 0x8f);

void drawContainer(QPainter& p) {
    // A key box: a lidded chest with a keyhole.
    p.setPen(kInk);
    p.setBrush(QColor(0xe8, 0xc5, 0x47));
    p.drawRect(1, 5, 13, 9);
    p.setBrush(QColor(0xc9, 0x9a, 0x2e));
    p.drawRect(1, 2, 13, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(7, 8, 2, 3);
}

void drawSpare(QPainter& p) {
    // Unused, but the strip keeps its place: a plain key.
    p.setPen(kInk);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(1, 5, 5, 5);
    p.drawLine(6, 7, 14, 7);
    p.drawLine(12, 7, 12, 10);
}

void drawCertificate(QPainter& p) {
    // A sheet with lines of text and a seal.
    p.setPen(kInk);
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 13, 11);
    p.drawLine(3, 4, 12, 4);
    p.drawLine(3, 6, 12, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc0, 0x39, 0x2b));
    p.drawEllipse(8, 8, 6, 6);
    p.drawRect(9, 13, 1, 2);
    p.drawRect(12, 13, 1, 2);
}

}  // namespace

QPixmap certTreeImageStrip() {
    QPixmap strip(3 * kSide, kSide);
    strip.fill(kTransparent);
    QPainter p(&strip);
    drawContainer(p);
    p.translate(kSide, 0);
    drawSpare(p);
    p.translate(kSide, 0);
    drawCertificate(p);
    return strip;
}

QIcon certTreeImage(int index) {
    QPixmap image = certTreeImageStrip().copy(index * kSide, 0, kSide, kSide);
    image.setMask(image.createMaskFromColor(kTransparent, Qt::MaskInColor));
    return QIcon(image);
}

}  // namespace pylon
