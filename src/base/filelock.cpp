#include "filelock.h"

#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sys/file.h>

namespace pylon {
namespace {

// flock() has no timeout of its own: a held lock is tried again this often.
constexpr qint64 kRetryMs = 20;

}  // namespace

bool lockWithin(int fd, int operation, const QDeadlineTimer& deadline) {
    const bool forever = deadline.isForever();
    for (;;) {
        if (::flock(fd, forever ? operation : operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, kRetryMs)));
    }
}

}  // namespace pylon
