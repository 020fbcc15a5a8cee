#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "base/uniquefd.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace pylon {

// One request line and one answer line per connection over a Unix-domain
// stream socket at a path. Plain sockets rather than Qt's network module:
// the tray tool would otherwise load it and the libraries it pulls in at
// every start for this one exchange.

struct LocalAnswer {
    enum class Outcome {
        NoListener,  // nobody listens at the path
        Closed,      // the listener closed the connection without answering
        TimedOut,    // connected, but no answer in time
        Answered,
    };
    Outcome outcome = Outcome::NoListener;
    QByteArray line;  // with its line feed
};

// Sends request (one line, with its line feed) and waits for the answer line,
// for at most timeoutMs in all.
LocalAnswer askLocalSocket(const QString& path, const QByteArray& request, int timeoutMs);

// Listens at a path and answers each connection's first line from the event
// loop; the socket file goes with it. Peers cost descriptors, so few are held:
// one that has not sent its line within idleMs is dropped, and beyond
// kMostPeers a new connection is closed at once. Idle clients can then delay
// a request but never take the descriptors the tool needs.
class LocalListener : public QObject {
    Q_OBJECT
public:
    // Given the request line (with its line feed), gives the answer line.
    using Answer = std::function<QByteArray(const QByteArray& request)>;

    static constexpr int kMostPeers = 8;
    static constexpr int kIdleMs = 2000;

    explicit LocalListener(Answer answer, QObject* parent = nullptr, int idleMs = kIdleMs);
    ~LocalListener() override;

    // Replaces whatever file is left at path (the caller holds the lock that
    // makes the name its own); false with errorString() on failure.
    bool listen(const QString& path);
    QString errorString() const { return error_; }

private:
    void acceptAll();

    Answer answer_;
    int idleMs_;
    // The open connections' parent; after answer_, which they use.
    QObject peers_;
    QString error_;
    QByteArray path_;
    UniqueFd fd_;
    // After the descriptor: it goes first.
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pylon
