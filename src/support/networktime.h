#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace pylon {

// The RFC 868 server of the application INI: section "TimeServer", keys
// "Host" (name or address) and "Port" (37 when missing or out of range).
// Without a host only the computer's clock is used. "TrustDays" (3650 when
// missing or not positive) is how far an answer may lie from the
// computer's clock and still be believed.
struct TimeServer {
    QByteArray host;
    uint16_t port = 37;
    int trustDays = 3650;
    bool isSet() const { return !host.isEmpty(); }
};
TimeServer readTimeServer(const QString& iniPath);

// True when an answer (a UTC file time) lies within the server's trusted
// distance of the computer's clock (also a UTC file time).
bool isPlausibleTime(const TimeServer& server, uint64_t answer, uint64_t clock);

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
