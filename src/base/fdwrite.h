#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <functional>

namespace pylon {

// Writes all of data to a file (or any blocking descriptor); a signal does
// not cut it short. False on any error.
bool writeAll(int fd, const char* data, qsizetype size);
inline bool writeAll(int fd, const QByteArray& data) {
    return writeAll(fd, data.constData(), data.size());
}

// Sends all of data on a socket within the deadline, never blocking in send
// and never raising SIGPIPE. While the peer takes nothing, whileBlocked runs
// (say, to read what the peer sends meanwhile, so that neither side waits on
// the other); it returns false when the socket was given up. False when not
// all was sent.
bool sendAllWithin(int fd, const char* data, qsizetype size, const QDeadlineTimer& deadline,
                   const std::function<bool()>& whileBlocked = {});

}  // namespace pylon
