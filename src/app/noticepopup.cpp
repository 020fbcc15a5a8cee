/*
 * A frameless tool window that draws its content once into a cached pixmap and copies that pixmap
 * on each paint. It rebuilds the pixmap only when the size or device pixel ratio changes. Mouse
 * events become three signals for the owner. It starts at zero size, so nothing is drawn until the
 * owner gives it a geometry.
 */
#include "noticepopup.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr QPoint kHeadingAt{30, 10};
constexpr int kTextLeft = 5;
constexpr int kTextTop = 40;
}  // namespace

NoticePopup::NoticePopup(const QString& title, const QPixmap& background, const QString& heading,
                         const QString& text)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      background_(background),
      heading_(heading),
      text_(text) {
    setObjectName(QStringLiteral("noticePopup"));
    setWindowTitle(title);
    // Shown without taking focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Tracking delivers move events with no button held, which the mouseMoved signal depends on.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setGeometry(0, 0, 0, 0);
}

void NoticePopup::paintEvent(QPaintEvent*) {
    // At zero size, as before the first slide step, there is nothing to draw.
    if (size().isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Rebuilt when the ratio changes, as on moving to another screen, or when the size differs.
    // During the slide out the height changes every tick, so the pixmap is rebuilt each time.
    if (rendered_.isNull() || rendered_.devicePixelRatio() != ratio ||
        rendered_.deviceIndependentSize().toSize() != size()) {
        // Sized in device pixels and marked with the ratio, so it draws at logical size without
        // scaling; for example, a 181x116 window at ratio 2 gets a 362x232 pixmap.
        rendered_ = QPixmap(size() * ratio);
        rendered_.setDevicePixelRatio(ratio);
        rendered_.fill(Qt::transparent);
        QPainter painter(&rendered_);
        paintContent(painter);
    }
    QPainter(this).drawPixmap(0, 0, rendered_);
}

void NoticePopup::paintContent(QPainter& painter) const {
    painter.drawPixmap(rect(), background_);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    painter.setFont(font);
    painter.setPen(QColor(0, 64, 128));
    const QRect client = rect();
    // The heading box runs from (30,10) to the bottom-right corner. The body text starts 40 down
    // and stays 5 in from each side.
    painter.drawText(QRect(kHeadingAt, client.bottomRight()), Qt::AlignLeft | Qt::AlignTop,
                     heading_);
    const QRect textArea(QPoint(kTextLeft, kTextTop),
                         QPoint(client.right() - kTextLeft, client.bottom()));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

void NoticePopup::mouseMoveEvent(QMouseEvent* event) {
    // Only moves inside the widget's own rect count, and position() is in widget coordinates.
    if (rect().contains(event->position().toPoint())) {
        Q_EMIT mouseMoved();
    }
    QWidget::mouseMoveEvent(event);
}

void NoticePopup::leaveEvent(QEvent* event) {
    Q_EMIT mouseLeft();
    QWidget::leaveEvent(event);
}

void NoticePopup::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked();
        // A left press is consumed here and not passed on to QWidget.
        return;
    }
    QWidget::mousePressEvent(event);
}
