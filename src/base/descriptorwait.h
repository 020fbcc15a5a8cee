#pragma once

#include <QDeadlineTimer>

#include <stop_token>

namespace pylon {

// Waits until fd reports one of events (poll flags) or the deadline passes;
// true when the events came. A signal does not cut the wait short. With a
// stop token the wait is taken in short slices and ends soon after a stop
// request (then false).
bool waitFor(int fd, short events, const QDeadlineTimer& deadline,
             const std::stop_token& stop = {});

}  // namespace pylon
