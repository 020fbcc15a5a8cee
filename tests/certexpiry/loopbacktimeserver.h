#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

// An RFC 868 server on loopback for one test. It answers every connection
// the same way until it is destroyed.
class LoopbackTimeServer {
public:
    enum class Behaviour {
        Answer,       // the 4 bytes of seconds, then close
        AnswerLong,   // the 4 bytes and 4 more
        TwoBytes,     // half an answer, then close
        CloseAtOnce,  // accept and close
        Silent,       // accept and say nothing until the server ends
    };

    // ipv6: listen on ::1 instead of 127.0.0.1.
    LoopbackTimeServer(Behaviour behaviour, uint32_t seconds = 0, bool ipv6 = false);
    ~LoopbackTimeServer();
    LoopbackTimeServer(const LoopbackTimeServer&) = delete;
    LoopbackTimeServer& operator=(const LoopbackTimeServer&) = delete;

    bool isListening() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }

    // A loopback port on which nothing listens (connecting is refused).
    static uint16_t closedPort();

private:
    void serve();

    Behaviour behaviour_;
    uint32_t seconds_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A loopback listener whose queue is full, so a further connection attempt
// is never completed (its SYNs are dropped).
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    bool isStalled() const { return stalled_; }
    uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[4] = {-1, -1, -1, -1};
    uint16_t port_ = 0;
    bool stalled_ = false;
};
