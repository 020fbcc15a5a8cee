#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace pylon {

// Turns the process signals that ask the tool to end (SIGTERM, SIGHUP,
// SIGINT) into a Qt signal on the GUI thread. The handler only writes the
// signal number into a pipe; a socket notifier reads it in the event loop,
// so nothing but write() runs inside the handler. One bridge per process.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    // Installs the handlers and the pipe without a bridge: a signal that
    // comes before there is an event loop (while Qt connects to the display,
    // say) waits in the pipe instead of ending the process. Call it first in
    // main(); a bridge made later reads what came. False when the pipe or a
    // handler could not be set up.
    static bool catchEarly(std::initializer_list<int> numbers);

    // Catches numbers (as catchEarly, unless that already ran) and turns
    // what the pipe holds into received() once the event loop runs.
    explicit SignalBridge(std::initializer_list<int> numbers, QObject* parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    // False when the pipe or a handler could not be set up.
    bool isListening() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void received(int signal);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pylon
