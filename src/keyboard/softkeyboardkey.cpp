#include "softkeyboardkey.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kLongestLegend = 100;
const QColor kFace(192, 192, 192);
const QColor kShade(128, 128, 128);

}  // namespace

CSoftKey::CSoftKey(int controlId, QWidget* parent)
    : QAbstractButton(parent), controlId_(controlId) {
    setObjectName(QStringLiteral("softKey%1").arg(controlId));
    // The PIN field keeps the focus while the keys are clicked.
    setFocusPolicy(Qt::NoFocus);
}

void CSoftKey::setLatched(bool latched) {
    if (latched_ != latched) {
        latched_ = latched;
        update();
    }
}

void CSoftKey::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect face = rect();
    painter.fillRect(face, kFace);
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text().left(kLongestLegend));

    painter.setPen(Qt::black);
    painter.drawRect(face.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::white);
    painter.drawRect(face.adjusted(1, 1, -2, -2));
    // A grey frame one unit off the white one: to the lower right for the
    // pressed look, to the upper left for the raised one.
    painter.setPen(kShade);
    const QRect inner = face.adjusted(1, 1, -2, -2);
    painter.drawRect(latched_ || isDown() ? inner.translated(1, 1) : inner.translated(-1, -1));
}

void CSoftKey::mousePressEvent(QMouseEvent* event) {
    dragging_ = false;
    pressedAt_ = event->globalPosition().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void CSoftKey::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (!dragging_ && (at - pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // Moving with the button held drags the window instead of typing.
    const bool first = !dragging_;
    if (first) {
        dragging_ = true;
        setDown(false);
    }
    Q_EMIT dragged(at, first);
}

void CSoftKey::mouseReleaseEvent(QMouseEvent* event) {
    // After a drag the key is no longer down, so the release types nothing.
    dragging_ = false;
    QAbstractButton::mouseReleaseEvent(event);
}
