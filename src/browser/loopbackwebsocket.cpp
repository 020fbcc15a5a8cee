/*
 * A minimal WebSocket client over a non-blocking loopback TCP socket. connectTo opens the socket
 * and sends the upgrade request. It then reads into inbox_ until the header ends, and checks the
 * 101 status and the accept key. After that, sendText frames and masks each message. receive
 * alternates between readSome, which appends raw bytes to inbox_, and takeMessage, which cuts
 * frames from it, answers pings and close frames, and joins fragments in partial_. shut() clears
 * the descriptor and all parse state, so every failure path leaves a closed object that a later
 * connectTo can reuse.
 */
#include "loopbackwebsocket.h"

#include "base/descriptorwait.h"
#include "base/fdwrite.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QList>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>

namespace pylon {

namespace {

// Frame opcodes. takeMessage treats every value from kClose up as a control frame.
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;
// A handshake reply longer than this without its blank line ends the connection.
constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;
// One read takes at most this much, so a peer writing without pause cannot
// keep a caller past its deadline.
constexpr qsizetype kReadSliceBytes = 1024 * 1024;
// Control replies and the close frame get their own short bound, apart from the caller's deadline.
constexpr int kControlReplyMs = 1000;

// Never negative: an expired deadline gives 0, so waits return at once.
int remainingMs(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

// The accept value the handshake requires: the SHA-1 of the key joined with the protocol's fixed
// string, in base64.
QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

}  // namespace

bool LoopbackWebSocket::connectTo(uint16_t port, const QByteArray& path, int timeoutMs) {
    shut();
    const QDeadlineTimer deadline(timeoutMs);
    // Non-blocking, so connect returns EINPROGRESS and the wait for it is bounded by the deadline.
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_.valid()) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        // If the wait runs out, error stays EINPROGRESS, which is nonzero, so the connection is
        // refused below. When the wait succeeds, SO_ERROR gives the real outcome, and 0 means
        // connected.
        if (error == EINPROGRESS && waitFor(fd_.get(), POLLOUT, deadline)) {
            socklen_t length = sizeof error;
            ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error != 0) {
            shut();
            return false;
        }
    }

    // 16 random bytes encode to a 24-character key. Each connection gets a new key, so a reply
    // cannot be replayed from another handshake.
    quint32 nonce[4];
    QRandomGenerator::system()->fillRange(nonce);
    const QByteArray key =
        QByteArray(reinterpret_cast<const char*>(nonce), sizeof nonce).toBase64();
    const QByteArray request = "GET " + path +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: " +
                               key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // On failure writeAll has already shut the socket.
    if (!writeAll(request.constData(), request.size(), remainingMs(deadline))) {
        return false;
    }
    qsizetype end;
    // Reads until the blank line that ends the headers. Frame bytes may arrive in the same read
    // and stay in inbox_.
    while ((end = inbox_.indexOf("\r\n\r\n")) < 0) {
        if (inbox_.size() > kMaxHandshakeBytes || deadline.hasExpired() ||
            !readSome(remainingMs(deadline))) {
            shut();
            return false;
        }
    }
    const QList<QByteArray> lines = inbox_.left(end).split('\n');
    bool accepted = false;
    // The status line is skipped. Header names compare case-insensitively, and the last
    // Sec-WebSocket-Accept line decides.
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-accept") {
            accepted = line.mid(colon + 1).trimmed() == acceptFor(key);
        }
    }
    // Both a 101 status and the matching accept key are needed. A plain HTTP answer, for example
    // "HTTP/1.1 404", ends the connection.
    if (!lines.first().startsWith("HTTP/1.1 101") || !accepted) {
        shut();
        return false;
    }
    inbox_.remove(0, end + 4);  // frames may follow at once
    return true;
}

// Clearing inbox_ and the fragment state too means bytes from an old connection are never read as
// frames of a new one.
void LoopbackWebSocket::shut() {
    fd_.reset();
    inbox_.clear();
    partial_.clear();
    inFragments_ = false;
}

void LoopbackWebSocket::close() {
    if (fd_.valid()) {
        sendFrame(kClose, QByteArray("\x03\xe8", 2), kControlReplyMs);  // 1000: normal
    }
    shut();
}

bool LoopbackWebSocket::writeAll(const char* data, qsizetype size, int timeoutMs) {
    if (!fd_.valid()) {
        return false;
    }
    // A partial or timed-out write leaves the stream mid-frame, so the connection is dropped
    // rather than reused.
    if (!sendAllWithin(fd_.get(), data, size, QDeadlineTimer(timeoutMs))) {
        shut();
        return false;
    }
    return true;
}

// Every frame goes out with FIN set and masked, as a client must send. The length is encoded in
// one of three forms. For example, 100 bytes gives 0xE4 (0x80|100). 300 bytes gives 0xFE followed
// by 0x01 0x2C. Anything over 65535 bytes takes eight length bytes, hence the reserve of 14 = 2 +
// 8 + 4.
bool LoopbackWebSocket::sendFrame(uint8_t opcode, const QByteArray& payload, int timeoutMs) {
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame.append(char(0x80 | opcode));
    const quint64 size = quint64(payload.size());
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        frame.append(char(size >> 8)).append(char(size));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.append(char(size >> shift));
        }
    }
    // A new random mask for each frame. Each payload byte i is XORed with mask byte i % 4.
    const quint32 maskWord = QRandomGenerator::system()->generate();
    const char* mask = reinterpret_cast<const char*>(&maskWord);
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame.append(char(payload[i] ^ mask[i % 4]));
    }
    return writeAll(frame.constData(), frame.size(), timeoutMs);
}

bool LoopbackWebSocket::sendText(const QByteArray& text, int timeoutMs) {
    return fd_.valid() && sendFrame(kText, text, timeoutMs);
}

bool LoopbackWebSocket::readSome(int timeoutMs) {
    if (!fd_.valid()) {
        return false;
    }
    // A timeout is not a failure. The caller decides from its own deadline.
    if (!waitFor(fd_.get(), POLLIN, QDeadlineTimer(timeoutMs))) {
        return true;  // nothing yet
    }
    char chunk[65536];
    // Keeps receiving until the socket is drained or one slice has been taken, whichever comes
    // first.
    for (qsizetype taken = 0; taken < kReadSliceBytes;) {
        const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            taken += n;
            inbox_.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        // End of stream or a real error. What came before it stays in the
        // inbox: a peer may write its last messages and hang up at once.
        fd_.reset();
        return false;
    }
    return true;
}

// Consumes whole frames from the front of inbox_. It returns as soon as a data message is
// complete, or nullopt when the next frame is incomplete or the connection was shut for a protocol
// error. Control frames are answered here and skipped, so a ping between fragments does not
// disturb partial_.
std::optional<QByteArray> LoopbackWebSocket::takeMessage() {
    while (inbox_.size() >= 2) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(inbox_.constData());
        const bool fin = bytes[0] & 0x80;
        const uint8_t opcode = bytes[0] & 0x0F;
        qsizetype header = 2;
        quint64 size = bytes[1] & 0x7F;
        // 126 means a 2-byte length follows, and 127 an 8-byte one. For example, bytes 0x81 0x7E
        // 0x01 0x2C give a 300-byte text frame with a 4-byte header.
        if (size == 126 || size == 127) {
            const int extra = size == 126 ? 2 : 8;
            if (inbox_.size() < header + extra) {
                return std::nullopt;
            }
            size = 0;
            for (int i = 0; i < extra; ++i) {
                size = (size << 8) | bytes[header + i];
            }
            header += extra;
        }
        // A server never masks; reserved bits mean extensions we never asked for.
        if ((bytes[1] & 0x80) || (bytes[0] & 0x70) ||
            size > quint64(kMaxMessageBytes - partial_.size())) {
            shut();
            return std::nullopt;
        }
        if (quint64(inbox_.size() - header) < size) {
            return std::nullopt;  // the rest of the frame is still on its way
        }
        const QByteArray payload = inbox_.mid(header, qsizetype(size));
        inbox_.remove(0, header + qsizetype(size));
        // Control frames must be unfragmented and carry at most 125 bytes. Any other opcode from
        // kClose up that is neither ping, pong nor close ends the connection.
        if (opcode >= kClose) {
            if (!fin || size > 125) {
                shut();
                return std::nullopt;
            }
            if (opcode == kPing) {
                sendFrame(kPong, payload, kControlReplyMs);
            } else if (opcode == kClose) {
                // Only the status code is echoed back, and the reason text is left out.
                sendFrame(kClose, payload.left(2), kControlReplyMs);
                shut();
                return std::nullopt;
            } else if (opcode != kPong) {
                shut();
                return std::nullopt;
            }
            continue;
        }
        const bool starts = opcode == kText || opcode == kBinary;
        // A new text or binary frame inside a fragmented message, a continuation without a start,
        // and any unknown data opcode all end the connection.
        if ((starts && inFragments_) || (opcode == kContinuation && !inFragments_) ||
            (!starts && opcode != kContinuation)) {
            shut();
            return std::nullopt;
        }
        partial_ += payload;
        inFragments_ = !fin;
        if (fin) {
            return std::exchange(partial_, QByteArray());
        }
    }
    return std::nullopt;
}

// Whole messages already in inbox_ are handed out before the connection's end is noticed, so
// replies written just before a hang-up are not lost.
std::optional<QByteArray> LoopbackWebSocket::receive(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (auto message = takeMessage()) {
            return message;
        }
        if (!fd_.valid()) {
            shut();  // a frame cut off by the end of stream never completes
            return std::nullopt;
        }
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        // The result is not needed: a lost connection shows as an invalid fd_ on the next pass.
        readSome(remainingMs(deadline));
    }
}

}  // namespace pylon
