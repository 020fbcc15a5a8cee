#pragma once

#include <QByteArray>

#include <vector>

struct _XDisplay;

namespace pylon {

// Top-level windows of the X display found by their title, and closed the
// way a user would close them. Without an X11 display everything finds
// nothing.
class X11Windows {
public:
    using WindowId = unsigned long;

    // The display Qt runs on; none on other platforms (offscreen, Wayland).
    static X11Windows ofApplication();
    explicit X11Windows(_XDisplay* display) : display_(display) {}

    bool available() const { return display_ != nullptr; }
    // Windows whose _NET_WM_NAME (or else WM_NAME) equals title exactly.
    std::vector<WindowId> findByTitle(const QByteArray& title) const;
    // Asks the first window of that title to close; false when none is found.
    bool closeByTitle(const QByteArray& title) const;
    void close(WindowId window) const;

private:
    std::vector<WindowId> topLevels() const;
    QByteArray titleOf(WindowId window) const;

    _XDisplay* display_;
};

}  // namespace pylon
