#pragma once

#include <QAbstractButton>

// One key of the on-screen keyboard, painted flat with a raised or pressed
// frame. A latched Shift, Ctrl or Alt keeps the pressed look.
class CSoftKey : public QAbstractButton {
    Q_OBJECT
public:
    CSoftKey(int controlId, QWidget* parent);

    int controlId() const { return controlId_; }
    void setLatched(bool latched);
    bool isLatched() const { return latched_; }

Q_SIGNALS:
    // The left button moved the pointer this far since the last report while
    // held on the key: the press became a drag of the keyboard window.
    void dragged(const QPoint& globalPos, bool first);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int controlId_;
    bool latched_ = false;
    bool dragging_ = false;
    QPoint pressedAt_;
};
