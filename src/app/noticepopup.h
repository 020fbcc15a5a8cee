#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// The popup's window: a frameless, always-on-top tool window that paints the
// background, the heading and the notice text, and reports the mouse to its
// owner. It holds no timing of its own.
class QPainter;

class NoticePopup : public QWidget {
    Q_OBJECT
public:
    NoticePopup(const QString& title, const QPixmap& background, const QString& heading,
                const QString& text);

    QString heading() const { return heading_; }
    QString text() const { return text_; }

Q_SIGNALS:
    void mouseMoved();
    void mouseLeft();
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paintContent(QPainter& painter) const;

    QPixmap background_;
    // The painted popup at its current size: it repaints at every step of
    // its slide, mostly at one size, and laying out the text is what costs.
    QPixmap rendered_;
    QString heading_;
    QString text_;
};
