#pragma once

#include <QApplication>

namespace pylon {

// Shows the busy cursor for the lifetime of the guard.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// While alive, shows the normal arrow over a busy cursor that some caller
// still holds (a box waiting for an answer is not busy work); puts the busy
// cursor back afterwards. Does nothing when no cursor is overridden.
class NormalCursor {
public:
    NormalCursor() : pushed_(QApplication::overrideCursor() != nullptr) {
        if (pushed_) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~NormalCursor() {
        if (pushed_) {
            QApplication::restoreOverrideCursor();
        }
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    bool pushed_;
};

}  // namespace pylon
