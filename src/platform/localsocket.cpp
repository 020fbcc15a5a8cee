/*
 * Exchanges one line of request and one line of answer over a Unix stream socket. askLocalSocket
 * is the blocking client: it connects, sends the whole request and reads up to the first line
 * feed, all within one deadline. LocalListener binds a non-blocking socket and accepts every
 * pending connection when its notifier fires. Each connection goes to a Peer, which reads one
 * line, calls the answer callback, sends the reply and deletes itself. A peer that sends too much
 * or stays idle is closed without an answer.
 */
#include "localsocket.h"

#include "base/descriptorwait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pylon {
namespace {

// A request longer than this without a line feed is nobody we know.
constexpr qsizetype kLongestLine = 4096;
constexpr int kBacklog = 16;
constexpr int kConnectRetryMs = 10;
constexpr int kRetryAcceptMs = 1000;

bool addressOf(const QByteArray& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and the terminating NUL left by the memset, so a path that fills
    // it is refused, as is an empty one.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

int streamSocket() {
    // Non-blocking, so connect, send and recv return EAGAIN instead of waiting; close-on-exec, so
    // child processes do not inherit it.
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// One connection to the listener: reads the first line, answers it, closes.
// A peer that has not sent its line within idleMs is closed unanswered.
class Peer : public QObject {
public:
    Peer(UniqueFd fd, const LocalListener::Answer& answer, int idleMs, QObject* parent)
        : QObject(parent),
          fd_(std::move(fd)),
          notifier_(std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read)),
          answer_(answer) {
        // readSome returns true while more bytes are awaited; any other result ends the
        // connection.
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (!readSome()) {
                done();
            }
        });
        idle_.setSingleShot(true);
        // The idle timer ends a peer that never completes its line, even one that keeps sending.
        connect(&idle_, &QTimer::timeout, this, &Peer::done);
        idle_.start(idleMs);
    }

private:
    void done() {
        idle_.stop();
        // Disabled first so no further activation reaches a peer that is only waiting for deferred
        // deletion.
        notifier_->setEnabled(false);
        deleteLater();
    }

    // False once the connection is done with.
    bool readSome() {
        char chunk[256];
        const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (got < 0) {
            // Nothing to read yet, or an interrupted call: keep waiting for the next notification.
            return errno == EAGAIN || errno == EINTR;
        }
        if (got == 0) {
            return false;
        }
        buffer_.append(chunk, got);
        const qsizetype end = buffer_.indexOf('\n');
        if (end < 0) {
            // Without a line feed, reading goes on only while at most kLongestLine bytes have
            // arrived; more closes the connection unanswered.
            return buffer_.size() <= kLongestLine;
        }
        // Only the bytes up to and including the first line feed are answered; anything after them
        // is dropped.
        const QByteArray reply = answer_(buffer_.left(end + 1));
        // A few bytes into an empty socket buffer: they fit at once.
        (void)::send(fd_.get(), reply.constData(), static_cast<std::size_t>(reply.size()),
                     MSG_NOSIGNAL);
        // False even after answering: each connection carries one request.
        return false;
    }

    UniqueFd fd_;
    // After the descriptor: it goes first.
    std::unique_ptr<QSocketNotifier> notifier_;
    // Refers to the listener's answer_. Peers are children of the listener's peers_ object, so
    // they are destroyed with it.
    const LocalListener::Answer& answer_;
    QTimer idle_;
    QByteArray buffer_;
};

}  // namespace

LocalAnswer askLocalSocket(const QString& path, const QByteArray& request, int timeoutMs) {
    // One deadline covers connect, send and receive. A negative timeout counts as zero and allows
    // one try without waiting.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    LocalAnswer result;
    sockaddr_un address{};
    if (!addressOf(QFile::encodeName(path), address)) {
        return result;
    }
    const UniqueFd socket(streamSocket());
    if (socket.get() < 0) {
        return result;
    }
    for (;;) {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0) {
            break;
        }
        // A full backlog: the listener is there but slow to accept.
        if (errno != EAGAIN && errno != EINTR) {
            // Any other error, such as no socket file or no listener, returns the untouched result
            // at once.
            return result;
        }
        if (deadline.hasExpired()) {
            result.outcome = LocalAnswer::Outcome::TimedOut;
            return result;
        }
        // Blocks the calling thread between connect attempts.
        QThread::msleep(kConnectRetryMs);
    }
    for (qsizetype sent = 0; sent < request.size();) {
        if (!waitFor(socket.get(), POLLOUT, deadline)) {
            result.outcome = LocalAnswer::Outcome::TimedOut;
            return result;
        }
        const ssize_t n = ::send(socket.get(), request.constData() + sent,
                                 static_cast<std::size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            result.outcome = LocalAnswer::Outcome::Closed;
            return result;
        }
        // A failed send with EAGAIN or EINTR adds nothing, and the loop waits for writability
        // again.
        sent += std::max<ssize_t>(n, 0);
    }
    QByteArray received;
    for (;;) {
        if (const qsizetype end = received.indexOf('\n'); end >= 0) {
            result.outcome = LocalAnswer::Outcome::Answered;
            // The answer keeps its line feed; bytes after it are discarded.
            result.line = received.left(end + 1);
            return result;
        }
        if (!waitFor(socket.get(), POLLIN, deadline)) {
            result.outcome = LocalAnswer::Outcome::TimedOut;
            return result;
        }
        char chunk[256];
        const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            result.outcome = LocalAnswer::Outcome::Closed;
            return result;
        }
        received.append(chunk, std::max<ssize_t>(got, 0));
        // An answer longer than kLongestLine without a line feed is treated like a closed
        // connection.
        if (received.size() > kLongestLine) {
            result.outcome = LocalAnswer::Outcome::Closed;
            return result;
        }
    }
}

LocalListener::LocalListener(Answer answer, QObject* parent, int idleMs)
    : QObject(parent), answer_(std::move(answer)), idleMs_(idleMs) {}

LocalListener::~LocalListener() {
    // Only a listener that bound successfully removes its socket file.
    if (fd_.valid()) {
        ::unlink(path_.constData());
    }
}

bool LocalListener::listen(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (!addressOf(native, address)) {
        error_ = QStringLiteral("the socket path is too long");
        return false;
    }
    UniqueFd socket(streamSocket());
    if (socket.get() < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::unlink(native.constData());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), kBacklog) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Kept only once bind and listen succeeded, so after a failed listen the destructor unlinks
    // nothing.
    fd_ = std::move(socket);
    path_ = native;
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &LocalListener::acceptAll);
    return true;
}

void LocalListener::acceptAll() {
    for (;;) {
        // Loops until accept fails, draining every pending connection per wakeup. EAGAIN ends the
        // loop without a retry.
        UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer.valid()) {
            // These errors mean descriptors or memory ran short.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays pending and would wake us at once
                // again: it is tried later, without spinning.
                notifier_->setEnabled(false);
                QTimer::singleShot(kRetryAcceptMs, this, [this] { notifier_->setEnabled(true); });
            }
            return;
        }
        // Beyond the cap the connection is closed here, unanswered: the
        // asker sees it closed and may try again.
        if (peers_.children().size() < kMostPeers) {
            new Peer(std::move(peer), answer_, idleMs_, &peers_);
        }
    }
}

}  // namespace pylon
