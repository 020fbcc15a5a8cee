#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace pylon {

// Turns the process signals that ask the tool to end (SIGTERM, SIGHUP,
// SIGINT) into a Qt signal on the GUI thread. The handler only writes the
// signal number into a pipe; a socket notifier reads it in the event loop,
// so nothing but write() runs inside the handler. One bridge per process.
class SignalBridge : public QObject {
    Q_OBJECT
public:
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
    std::vector<int> handled_;
};

}  // namespace pylon
