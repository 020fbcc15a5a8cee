/*
 * Two loops that push a whole buffer out through a descriptor. writeAll relies on the descriptor
 * blocking; sendAllWithin never blocks in send and polls for room in slices instead, so
 * whileBlocked gets a turn every kBlockedSliceMs or sooner until the deadline.
 */
#include "fdwrite.h"

#include "base/descriptorwait.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pylon {
namespace {

// A blocked send looks again this often, for whileBlocked's sake.
constexpr qint64 kBlockedSliceMs = 50;

}  // namespace

bool writeAll(int fd, const char* data, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A short write advances done and the loop writes the rest; a write of zero bytes counts
        // as failure, so the loop cannot spin.
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool sendAllWithin(int fd, const char* data, qsizetype size, const QDeadlineTimer& deadline,
                   const std::function<bool()>& whileBlocked) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size_t(size - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !deadline.hasExpired()) {
            if (whileBlocked && !whileBlocked()) {
                return false;
            }
            // The wait's result is not needed, because the next send shows whether room came and
            // the deadline check ends the loop. With 1000 ms left the slice is 50 ms; with 20 ms
            // left it is 20 ms.
            waitFor(fd, POLLOUT,
                    QDeadlineTimer(std::min(deadline.remainingTime(), kBlockedSliceMs)));
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace pylon
