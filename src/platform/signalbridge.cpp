#include "signalbridge.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace pylon {

namespace {

// The pipe's ends; the handler reads only the write end.
int pipeEnds[2] = {-1, -1};

void writeSignalNumber(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end; losing this one is harmless.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

SignalBridge::SignalBridge(std::initializer_list<int> numbers, QObject* parent) : QObject(parent) {
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalBridge::drain);
    for (const int number : numbers) {
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, nullptr) == 0) {
            handled_.push_back(number);
        }
    }
}

SignalBridge::~SignalBridge() {
    if (!notifier_) {
        return;
    }
    // Default handling first, then the pipe may go.
    for (const int number : handled_) {
        std::signal(number, SIG_DFL);
    }
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalBridge::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], numbers, sizeof numbers);
        if (got <= 0) {
            return;  // empty (EAGAIN) or closed
        }
        for (ssize_t i = 0; i < got; ++i) {
            Q_EMIT received(int(numbers[i]));
        }
    }
}

}  // namespace pylon
