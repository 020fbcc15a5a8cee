#pragma once

#include <QDeadlineTimer>

namespace pylon {

// flock() on fd with operation (LOCK_EX or LOCK_SH), retried after a signal.
// A lock held elsewhere is waited for until the deadline only; false then
// (and on any other failure). A forever deadline waits as long as it takes.
bool lockWithin(int fd, int operation, const QDeadlineTimer& deadline);

}  // namespace pylon
