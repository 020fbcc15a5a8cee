#include "fakewebsocketserver.h"

#include <QCryptographicHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Exactly size bytes, or false after 10 s or at the end of stream.
bool readExactly(int fd, char* data, size_t size) {
    // The 10 s bound applies to each wait for data, not to the whole read. A timeout, a poll
    // error, recv returning 0 at end of stream, or an error all give false, with part of the data
    // possibly already stored.
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
        // process. On any error the rest is silently dropped.
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

}  // namespace

FakeWebSocketServer::FakeWebSocketServer() {
    // SOCK_CLOEXEC keeps the listener out of processes the tests start.
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so bind takes a free port, and getsockname reads it back. If any step
    // fails, port_ stays 0.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_.get(), 1) == 0 &&
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

FakeWebSocketServer::~FakeWebSocketServer() {
    join();
}

void FakeWebSocketServer::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FakeWebSocketServer::serve(std::function<void(int fd)> script, Handshake handshake) {
    // The lambda uses this, so the server must outlive the thread; the destructor's join ensures
    // that.
    thread_ = std::thread([this, script = std::move(script), handshake] {
        pollfd p{listener_.get(), POLLIN, 0};
        // With no client within 10 s, the thread ends without running the script.
        if (::poll(&p, 1, 10000) <= 0) {
            return;
        }
        // The connection closes when the thread body returns, which ends the client's connection
        // after every branch below.
        const pylon::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        QByteArray request;
        char c;
        // One byte at a time, so nothing past the header's blank line is consumed before the
        // script runs.
        while (!request.endsWith("\r\n\r\n") && readExactly(fd.get(), &c, 1)) {
            request.append(c);
        }
        QByteArray key;
        for (const QByteArray& line : request.split('\n')) {
            // The header name is matched in any case. trimmed drops the spaces and the trailing \r
            // from the value.
            if (line.toLower().startsWith("sec-websocket-key:")) {
                key = line.mid(line.indexOf(':') + 1).trimmed();
            }
        }
        // The accept value is the base64 of the SHA-1 of the client key plus the handshake's fixed
        // GUID, as the client checks it.
        QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                     QCryptographicHash::Sha1)
                                .toBase64();
        switch (handshake) {
            case Handshake::CloseAtOnce:
                return;
            // Reads until the client sends a byte, closes, or 10 s pass, and never answers.
            case Handshake::Silent: {
                char rest;
                readExactly(fd.get(), &rest, 1);  // until the client gives up
                return;
            }
            case Handshake::WrongAccept:
                // Swapping the first character between A and B always changes it, so the key can
                // never match by chance.
                accept[0] = accept[0] == 'A' ? 'B' : 'A';
                break;
            case Handshake::NotSwitching:
                writeAll(fd.get(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                return;
            case Handshake::Good:
                break;
        }
        writeAll(fd.get(),
                 "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                 "Upgrade\r\nSec-WebSocket-Accept: " +
                     accept + "\r\n\r\n");
        // WrongAccept still sends the 101 reply, but with the bad key, and then ends without a
        // script.
        if (handshake == Handshake::Good) {
            script(fd.get());
        }
    });
}

// The length goes in the second byte below 126. From 126 up to 65535 comes the marker 126 and a
// 16-bit big-endian length, so 300 bytes give 0x7E 0x01 0x2C. Beyond that comes the marker 127 and
// 64 bits. When masked, the fixed key 1,2,3,4 follows the length and each payload byte i is XORed
// with key[i % 4].
QByteArray FakeWebSocketServer::frame(uint8_t first, const QByteArray& payload, bool masked) {
    QByteArray bytes(1, char(first));
    const quint64 size = quint64(payload.size());
    const char maskBit = masked ? char(0x80) : char(0);
    if (size < 126) {
        bytes.append(char(maskBit | char(size)));
    } else if (size <= 0xFFFF) {
        bytes.append(char(maskBit | 126)).append(char(size >> 8)).append(char(size));
    } else {
        bytes.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.append(char(size >> shift));
        }
    }
    const char mask[4] = {1, 2, 3, 4};
    if (masked) {
        bytes.append(mask, 4);
    }
    for (qsizetype i = 0; i < payload.size(); ++i) {
        bytes.append(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
    }
    return bytes;
}

void FakeWebSocketServer::writeInPieces(int fd, const QByteArray& bytes, int pieceSize) {
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        writeAll(fd, bytes.mid(at, pieceSize));
        // Pauses 1 ms after each piece only when there are fewer than 1000 pieces. For example,
        // 300 bytes one at a time pause 300 times, while 70000 bytes one at a time would run
        // without pauses.
        if (bytes.size() / pieceSize < 1000) {
            ::usleep(1000);  // lets the client see each piece alone
        }
    }
}

std::optional<FakeWebSocketServer::Frame> FakeWebSocketServer::readFrame(int fd) {
    unsigned char head[2];
    if (!readExactly(fd, reinterpret_cast<char*>(head), 2)) {
        return std::nullopt;
    }
    Frame frame;
    frame.fin = head[0] & 0x80;
    frame.opcode = head[0] & 0x0F;
    frame.masked = head[1] & 0x80;
    quint64 size = head[1] & 0x7F;
    // 126 means a 2-byte length follows and 127 means an 8-byte one, both read most significant
    // byte first.
    if (size >= 126) {
        unsigned char extended[8];
        const int extra = size == 126 ? 2 : 8;
        if (!readExactly(fd, reinterpret_cast<char*>(extended), size_t(extra))) {
            return std::nullopt;
        }
        size = 0;
        for (int i = 0; i < extra; ++i) {
            size = (size << 8) | extended[i];
        }
    }
    // An unmasked frame keeps the all-zero key, so the XOR below leaves its payload as it is. Any
    // short read along the way gives nullopt.
    char mask[4] = {0, 0, 0, 0};
    if (frame.masked && !readExactly(fd, mask, 4)) {
        return std::nullopt;
    }
    frame.payload.resize(qsizetype(size));
    if (!readExactly(fd, frame.payload.data(), size_t(size))) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < frame.payload.size(); ++i) {
        frame.payload[i] = char(frame.payload[i] ^ mask[i % 4]);
    }
    return frame;
}
