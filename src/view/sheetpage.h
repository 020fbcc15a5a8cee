#pragma once

#include <QWidget>

// A page of the management sheet. The sheet and the view call OnSetActive
// whenever the page becomes (or stays) the active one and must reload itself
// from the chosen token.
class CSheetPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void OnSetActive() = 0;

protected:
    // A page's Hide button. With a tray the frame is a tool window and goes
    // to the tray; without one it is an ordinary window and is minimised, so
    // its taskbar entry still leads back to it.
    void hideWindow() {
        QWidget* frame = window();
        if (frame->windowFlags().testFlag(Qt::Tool)) {
            frame->hide();
        } else {
            frame->showMinimized();
        }
    }
};
