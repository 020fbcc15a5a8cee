#pragma once

#include "keyboard/softkeyboardkeys.h"

#include <QPointer>
#include <QWidget>

// The on-screen keyboard window and whether it has been opened. Pages close
// it when they become active and when the frame hides.
struct SoftKeyboardState {
    QPointer<QWidget> SoftKeyboardWindow;
    bool SoftKeyboardShown = false;
    // Set each time the keyboard types a key; the PIN page clears it after a
    // full check of its fields.
    bool SoftKeyboardInput = false;
    QPointer<QWidget> KeyboardTargetWindow;
    // Where windows cannot be placed (Wayland): the place inside the main
    // window, below the pages, that takes the keyboard as a child (its
    // layout adds it). Null: the keyboard is a window of its own.
    QPointer<QWidget> EmbedHost;

    // Kept for the life of the process: the last digit arrangement and the
    // latches, which outlive any one opening.
    pylon::DigitCodes DigitCodes = pylon::initialDigitCodes();
    bool ShiftLatch = false;
    bool CtrlLatch = false;
    bool AltLatch = false;
    bool CapsLock = false;

    // Closes the window (if any) and marks the keyboard closed, so the next
    // field that wants it opens it afresh.
    void close() {
        if (SoftKeyboardWindow) {
            SoftKeyboardWindow->close();
            SoftKeyboardWindow->deleteLater();
            SoftKeyboardWindow.clear();
        }
        SoftKeyboardShown = false;
    }
};
