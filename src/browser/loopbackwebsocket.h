#pragma once

#include "base/uniquefd.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace pylon {

// The client end of a WebSocket (RFC 6455) to a port on 127.0.0.1: text
// messages only, each sent as one masked frame; fragmented, ping and close
// frames from the server are handled. Every wait is bounded by the caller's
// time; a peer that misbehaves (a masked or oversized frame, a bad
// handshake) only ends the connection. Kept this small so the tool links no
// network library (see docs/browsers.md).
class LoopbackWebSocket {
public:
    LoopbackWebSocket() = default;
    LoopbackWebSocket(const LoopbackWebSocket&) = delete;
    LoopbackWebSocket& operator=(const LoopbackWebSocket&) = delete;

    // Connects to ws://127.0.0.1:port<path> and completes the handshake.
    bool connectTo(uint16_t port, const QByteArray& path, int timeoutMs);
    bool isOpen() const { return fd_.valid(); }

    bool sendText(const QByteArray& text, int timeoutMs);
    // The next whole message, waiting at most timeoutMs; nothing when none
    // came in time or the connection ended (then isOpen() is false). Whole
    // messages that arrived before the end are still given out.
    std::optional<QByteArray> receive(int timeoutMs);
    // Sends a close frame and drops the connection.
    void close();

    static constexpr qsizetype kMaxMessageBytes = 32 * 1024 * 1024;

private:
    bool sendFrame(uint8_t opcode, const QByteArray& payload, int timeoutMs);
    bool writeAll(const char* data, qsizetype size, int timeoutMs);
    // Reads what is there, waiting up to timeoutMs for something; false when
    // the connection is gone.
    bool readSome(int timeoutMs);
    // Takes frames from inbox_; a whole message when one is complete.
    std::optional<QByteArray> takeMessage();
    void shut();

    UniqueFd fd_;
    QByteArray inbox_;
    QByteArray partial_;  // a fragmented message so far
    bool inFragments_ = false;
};

}  // namespace pylon
