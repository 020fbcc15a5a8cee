#include "signalbridge.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

namespace pylon {

namespace {

// The pipe's ends; the handler reads only the write end.
int pipeEnds[2] = {-1, -1};
// The numbers whose handler is ours, for the bridge's destructor.
std::vector<int> handled;

void writeSignalNumber(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end; losing this one is harmless.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

bool SignalBridge::catchEarly(std::initializer_list<int> numbers) {
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    bool all = true;
    for (const int number : numbers) {
        if (std::find(handled.begin(), handled.end(), number) != handled.end()) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, nullptr) == 0) {
            handled.push_back(number);
        } else {
            all = false;
        }
    }
    return all;
}

SignalBridge::SignalBridge(std::initializer_list<int> numbers, QObject* parent) : QObject(parent) {
    catchEarly(numbers);
    if (pipeEnds[0] < 0) {
        return;
    }
    // The pipe may already hold requests; the notifier fires for them once
    // the loop runs.
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalBridge::drain);
}

SignalBridge::~SignalBridge() {
    if (!notifier_) {
        return;
    }
    // Default handling first, then the pipe may go.
    for (const int number : handled) {
        std::signal(number, SIG_DFL);
    }
    handled.clear();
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
