#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace pylon {

// The RFC 868 server of the application INI: section "TimeServer", keys
// "Host" (name or address) and "Port" (37 when missing or out of range).
// Without a host only the computer's clock is used.
struct TimeServer {
    QByteArray host;
    uint16_t port = 37;
    bool isSet() const { return !host.isEmpty(); }
};
TimeServer readTimeServer(const QString& iniPath);

// How long one query may wait: for the connection, then for the 4 bytes.
struct TimeQueryBounds {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds read{6000};
};

// Asks the server for its time (seconds since 1900-01-01 UTC, 32 bits).
// False on any failure: no host, no address, refused, a wait past its
// bound, fewer than 4 bytes, or stop requested. Blocks: run it off the GUI
// thread.
bool QueryNetworkTime(const TimeServer& server, uint32_t& seconds,
                      const TimeQueryBounds& bounds = {}, std::stop_token stop = {});

}  // namespace pylon
