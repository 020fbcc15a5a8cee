/*
 * Asks an RFC 868 time server over TCP for its time and checks an answer against the local clock.
 * QueryNetworkTime resolves the host and tries each address with a non-blocking socket under one
 * shared connect deadline. On the first socket that connects, it reads four big-endian bytes under
 * a fresh read deadline. connectTo and readValue both wait through waitFor, which is also given
 * the stop token. readTimeServer supplies the host, port and trust days from the INI, and
 * isPlausibleTime compares two file times in whole days.
 */
#include "networktime.h"

#include "base/descriptorwait.h"
#include "base/uniquefd.h"
#include "ini/cini.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <memory>

namespace pylon {
namespace {

using Clock = std::chrono::steady_clock;

// Lets unique_ptr release the getaddrinfo list on every return path of the query.
struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool connectTo(const UniqueFd& socket, const addrinfo& address, Clock::time_point deadline,
               const std::stop_token& stop) {
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0) {
        return true;
    }
    // A non-blocking connect normally fails with EINPROGRESS, and only then is waiting for
    // writability useful; any other errno fails this address at once.
    if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, QDeadlineTimer(deadline), stop)) {
        return false;
    }
    // Writability alone does not mean success: SO_ERROR holds the connect's outcome, and only 0
    // counts.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool readValue(const UniqueFd& socket, uint32_t& seconds, Clock::time_point deadline,
               const std::stop_token& stop) {
    unsigned char value[4];
    std::size_t have = 0;
    while (have < sizeof value) {
        if (!waitFor(socket.get(), POLLIN, QDeadlineTimer(deadline), stop)) {
            return false;
        }
        const ssize_t got = ::recv(socket.get(), value + have, sizeof value - have, 0);
        if (got == 0) {
            return false;  // closed early
        }
        if (got < 0) {
            // Would-block results and interrupted calls go back to the wait instead of failing;
            // the deadline still bounds the loop.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return false;
        }
        have += std::size_t(got);
    }
    // Network byte order, most significant first: the bytes 00 00 01 00 give 256 seconds.
    seconds = uint32_t(value[0]) << 24 | uint32_t(value[1]) << 16 | uint32_t(value[2]) << 8 |
              uint32_t(value[3]);
    return true;
}

}  // namespace

TimeServer readTimeServer(const QString& iniPath) {
    const CIni ini(iniPath);
    TimeServer server;
    server.host = ini.ReadString(QStringLiteral("TimeServer"), QStringLiteral("Host")).toUtf8();
    const int port = ini.ReadInt(QStringLiteral("TimeServer"), QStringLiteral("Port"), 37);
    // A port that is 0, negative or above 65535 falls back to 37, the same as a missing key.
    server.port = (port > 0 && port <= 65535) ? uint16_t(port) : uint16_t(37);
    const int trustDays = ini.ReadInt(QStringLiteral("TimeServer"), QStringLiteral("TrustDays"), 0);
    // Only a positive value replaces the default held in TimeServer; 0 or a negative value keeps
    // it.
    if (trustDays > 0) {
        server.trustDays = trustDays;
    }
    return server;
}

bool isPlausibleTime(const TimeServer& server, uint64_t answer, uint64_t clock) {
    const uint64_t distance = answer > clock ? answer - clock : clock - answer;
    // File times count 100-nanosecond units, so one day is 86400 * 10,000,000 units. The division
    // truncates to whole days, so with trustDays 3650 a distance of 3649.9 days passes and one of
    // exactly 3650 days fails.
    return distance / (86400ull * 10'000'000ull) < uint64_t(server.trustDays);
}

bool QueryNetworkTime(const TimeServer& server, uint32_t& seconds, const TimeQueryBounds& bounds,
                      std::stop_token stop) {
    // seconds is zeroed first, so every failure path leaves it 0.
    seconds = 0;
    if (!server.isSet()) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, and AI_NUMERICSERV keeps getaddrinfo from looking up a service
    // name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(server.port);
    if (::getaddrinfo(server.host.constData(), port.constData(), &hints, &found) != 0) {
        return false;
    }
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    // One connect bound for all addresses of the name together.
    const auto connectDeadline = Clock::now() + bounds.connect;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const UniqueFd socket(::socket(address->ai_family,
                                       address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                       address->ai_protocol));
        if (socket.get() < 0) {
            continue;
        }
        if (!connectTo(socket, *address, connectDeadline, stop)) {
            // A failed address moves on to the next unless stop was requested or the shared
            // deadline has passed. This lets a slow first address use up the whole connect budget
            // for all the others.
            if (stop.stop_requested() || Clock::now() >= connectDeadline) {
                return false;
            }
            continue;
        }
        // A server that answers with more than 4 bytes: the first 4 count.
        return readValue(socket, seconds, Clock::now() + bounds.read, stop);
    }
    // Reached when every address failed to give a socket or a connection.
    return false;
}

}  // namespace pylon
