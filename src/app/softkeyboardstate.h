#pragma once

#include <QPointer>
#include <QWidget>

// The on-screen keyboard window and whether it has been opened. Pages close
// it when they become active and when the frame hides.
struct SoftKeyboardState {
    QPointer<QWidget> SoftKeyboardWindow;
    bool SoftKeyboardShown = false;
    bool SoftKeyboardInput = false;
    QPointer<QWidget> KeyboardTargetWindow;

    // Closes the window (if any); the flag is left to the caller, as some
    // callers keep it set.
    void destroyWindow() {
        if (SoftKeyboardWindow) {
            SoftKeyboardWindow->close();
            SoftKeyboardWindow->deleteLater();
            SoftKeyboardWindow.clear();
        }
    }
};
