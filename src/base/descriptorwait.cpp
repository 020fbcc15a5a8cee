#include "descriptorwait.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>

namespace pylon {
namespace {

// How soon a stop request is seen during a wait.
constexpr qint64 kStopSliceMs = 100;

// Whole milliseconds left, rounded up so that a wait never ends before its
// bound; -1 for a deadline that never comes.
int millisecondsLeft(const QDeadlineTimer& deadline) {
    if (deadline.isForever()) {
        return -1;
    }
    const qint64 ns = std::max<qint64>(0, deadline.remainingTimeNSecs());
    return int(std::min<qint64>((ns + 999'999) / 1'000'000, INT32_MAX));
}

}  // namespace

bool waitFor(int fd, short events, const QDeadlineTimer& deadline, const std::stop_token& stop) {
    for (;;) {
        if (stop.stop_requested()) {
            return false;
        }
        int ms = millisecondsLeft(deadline);
        if (stop.stop_possible()) {
            ms = ms < 0 ? int(kStopSliceMs) : int(std::min<qint64>(ms, kStopSliceMs));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, ms);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready == 0 && deadline.hasExpired()) {
            return false;
        }
    }
}

}  // namespace pylon
