#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pylon {

// Where the on-screen keyboard goes: inside the work area and clear of the
// window it types into, so it covers neither the page's fields nor a
// message box centred on that window. Tried in turn: beside the window on
// the right, on the left, below it, above it, each moved as little as
// needed to lie inside the work area. When none is clear of the window, the
// place that keeps the fields (with a box centred on the window) clear and
// covers the least of the window; failing that, the least of the fields.
class SoftKeyboardPlacement {
public:
    static constexpr int kGap = 8;  // between the window and the keyboard

    // All in global screen coordinates; fields is what must stay readable
    // (the entries, their ratings and a box shown over them).
    SoftKeyboardPlacement(const QRect& workArea, const QRect& window, const QRect& fields);

    QPoint place(const QSize& keyboard) const;

    // The top-left corner moved as little as needed for a window of this
    // size to lie inside the area; one larger than the area keeps to its
    // left or top edge.
    static QPoint keptInside(const QPoint& topLeft, const QSize& size, const QRect& area);

private:
    QRect workArea_;
    QRect window_;
    QRect fields_;
};

}  // namespace pylon
