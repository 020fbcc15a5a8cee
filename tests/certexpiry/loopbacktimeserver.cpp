/*
 * Runs loopback TCP servers for tests: a time server that answers each connection in one chosen
 * way, and a listener whose accept queue is full so new connections hang. Both listen through
 * listenOn on a kernel-picked loopback port, which callers read from port_. LoopbackTimeServer
 * serves on its own thread until its destructor sets stop_ and joins, and only then closes the
 * listening socket. StalledListener does all its work in the constructor and records in stalled_
 * whether a fresh connect really hangs.
 */
#include "loopbacktimeserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Listens on an ephemeral loopback port; -1 on failure.
int listenOn(bool ipv6, int backlog, uint16_t& port) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // The address is zeroed, so its port is 0 and bind makes the kernel pick a free ephemeral
    // port.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    // getsockname reads back the port the kernel picked; on any failure the socket is closed and
    // port is left unchanged.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

}  // namespace

LoopbackTimeServer::LoopbackTimeServer(Behaviour behaviour, uint32_t seconds, bool ipv6)
    : behaviour_(behaviour), seconds_(seconds) {
    listener_ = listenOn(ipv6, 8, port_);
    if (listener_ >= 0) {
        // The thread starts only when listening worked, so a failed server has no thread to join.
        thread_ = std::thread([this] { serve(); });
    }
}

LoopbackTimeServer::~LoopbackTimeServer() {
    // serve checks stop_ after each 20 ms poll, so the join waits at most about one poll round.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

void LoopbackTimeServer::serve() {
    std::vector<int> held;
    while (!stop_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++connections_;
        // The first four bytes are seconds_ in network byte order, e.g. 0x01020304 gives 01 02 03
        // 04; AnswerLong adds four more bytes and TwoBytes sends a cut-off answer.
        const unsigned char answer[8] = {uint8_t(seconds_ >> 24),
                                         uint8_t(seconds_ >> 16),
                                         uint8_t(seconds_ >> 8),
                                         uint8_t(seconds_),
                                         0xde,
                                         0xad,
                                         0xbe,
                                         0xef};
        switch (behaviour_) {
            case Behaviour::Answer:
                (void)::send(client, answer, 4, MSG_NOSIGNAL);
                break;
            case Behaviour::AnswerLong:
                (void)::send(client, answer, 8, MSG_NOSIGNAL);
                break;
            case Behaviour::TwoBytes:
                (void)::send(client, answer, 2, MSG_NOSIGNAL);
                break;
            case Behaviour::CloseAtOnce:
                break;
            case Behaviour::Silent:
                // A Silent client stays open without an answer until the loop ends, so the peer
                // waits.
                held.push_back(client);
                continue;
        }
        ::close(client);
    }
    for (const int client : held) {
        ::close(client);
    }
}

// The port was just free and its listener is closed at once, so connecting to it is likely
// refused.
uint16_t LoopbackTimeServer::closedPort() {
    uint16_t port = 0;
    const int fd = listenOn(false, 1, port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

StalledListener::StalledListener() {
    // Backlog 0 keeps the accept queue as small as the kernel allows, so the fillers fill it
    // quickly.
    listener_ = listenOn(false, 0, port_);
    if (listener_ < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // Fill the accept queue; the kernel then drops further SYNs.
    for (int& filler : fillers_) {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (filler >= 0) {
            (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    // Check: one more attempt must still be pending after a while.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return;
    }
    if (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno == EINPROGRESS) {
        pollfd entry{probe, POLLOUT, 0};
        // stalled_ is set only if the probe is still not writable after 300 ms; an immediate
        // connect or an error leaves it false.
        stalled_ = ::poll(&entry, 1, 300) == 0;
    }
    ::close(probe);
}

StalledListener::~StalledListener() {
    for (const int filler : fillers_) {
        if (filler >= 0) {
            ::close(filler);
        }
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}
