/*
 * Chooses the keyboard's top-left corner from four candidate spots around the target window, each
 * clamped into the work area. The first candidate that is clear of the window wins; otherwise the
 * candidates are scored by how much of the fields and the window they cover.
 */
#include "softkeyboardplacement.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pylon {
namespace {

// The area is computed in qint64 so that width times height cannot overflow int.
qint64 overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64{common.width()} * common.height();
}

}  // namespace

SoftKeyboardPlacement::SoftKeyboardPlacement(const QRect& workArea, const QRect& window,
                                             const QRect& fields)
    : workArea_(workArea), window_(window), fields_(fields) {}

QPoint SoftKeyboardPlacement::keptInside(const QPoint& topLeft, const QSize& size,
                                         const QRect& area) {
    const auto clampAxis = [](int at, int length, int start, int span) {
        // min clamps first and max second, so when the size exceeds the area, last falls below
        // start and start wins. For example, with an area from 0 of width 1000, a width of 300 and
        // at = 900: last is 700, and the result is 700.
        const int last = start + span - length;  // furthest start that still fits
        return std::max(start, std::min(at, last));
    };
    return {clampAxis(topLeft.x(), size.width(), area.left(), area.width()),
            clampAxis(topLeft.y(), size.height(), area.top(), area.height())};
}

QPoint SoftKeyboardPlacement::place(const QSize& keyboard) const {
    const int besideY = window_.top();
    const int underX = window_.center().x() - keyboard.width() / 2;
    // QRect right() and bottom() give the last pixel inside the rectangle, hence the + 1 before
    // the gap.
    const std::array<QPoint, 4> wanted{{
        {window_.right() + 1 + kGap, besideY},
        {window_.left() - kGap - keyboard.width(), besideY},
        {underX, window_.bottom() + 1 + kGap},
        {underX, window_.top() - kGap - keyboard.height()},
    }};
    std::array<QRect, 4> places;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        places[i] = QRect(keptInside(wanted[i], keyboard, workArea_), keyboard);
        if (!places[i].intersects(window_)) {
            return places[i].topLeft();
        }
    }
    // Nowhere clear of the window: keep what must be read clear, covering
    // as little of the rest as can be.
    const QRect* best = nullptr;
    qint64 bestCost = std::numeric_limits<qint64>::max();
    for (const QRect& place : places) {
        const qint64 fieldsCovered = overlap(place, fields_);
        // Covering the fields costs at least max/2, which is more than any overlap with the window
        // alone, so a place clear of the fields always wins. Every cost stays below max, so best
        // is set on the first pass.
        const qint64 cost = fieldsCovered > 0
                                ? std::numeric_limits<qint64>::max() / 2 + fieldsCovered
                                : overlap(place, window_);
        if (cost < bestCost) {
            bestCost = cost;
            best = &place;
        }
    }
    return best->topLeft();
}

}  // namespace pylon
