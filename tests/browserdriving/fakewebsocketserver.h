#pragma once

#include "base/uniquefd.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

// A WebSocket server on 127.0.0.1 that plays a script on the first
// connection, on a thread of its own (the client under test blocks).
class FakeWebSocketServer {
public:
    struct Frame {
        uint8_t opcode = 0;
        bool fin = false;
        bool masked = false;
        QByteArray payload;  // unmasked
    };
    enum class Handshake { Good, WrongAccept, NotSwitching, CloseAtOnce, Silent };

    FakeWebSocketServer();
    ~FakeWebSocketServer();

    uint16_t port() const { return port_; }
    // Accepts one connection, answers its handshake, then runs script.
    void serve(std::function<void(int fd)> script, Handshake handshake = Handshake::Good);
    void join();

    // A frame as a server sends it (first = FIN and opcode byte).
    static QByteArray frame(uint8_t first, const QByteArray& payload, bool masked = false);
    // Writes bytes in pieces of pieceSize, pausing between them.
    static void writeInPieces(int fd, const QByteArray& bytes, int pieceSize);
    // The client's next frame; nothing after 10 s or at the end of stream.
    static std::optional<Frame> readFrame(int fd);

private:
    pylon::UniqueFd listener_;
    uint16_t port_ = 0;
    std::thread thread_;
};
