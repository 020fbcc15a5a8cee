#include "devtoolspipe.h"

#include "base/descriptorwait.h"
#include "base/fdwrite.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonValue>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace pylon {

namespace {

constexpr int kWriteTimeoutMs = 2000;
// Far above any answer we ask for; more without a separator is garbage.
constexpr qsizetype kMaxMessageBytes = 32 * 1024 * 1024;
// One read takes at most this much, so a browser writing without pause
// cannot keep a caller past its deadline.
constexpr qsizetype kReadSliceBytes = 1024 * 1024;

}  // namespace

DevToolsPipe::DevToolsPipe() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        ours_.reset(ends[0]);
        theirs_.reset(ends[1]);
    }
}

void DevToolsPipe::closeChildEnd() {
    theirs_.reset();
}

void DevToolsPipe::shut() {
    ours_.reset();
    inbox_.clear();
}

bool DevToolsPipe::write(const QByteArray& message, int timeoutMs) {
    if (!ours_.valid()) {
        return false;
    }
    // Replies we never read may fill the other way; take them in meanwhile.
    const bool sent = sendAllWithin(ours_.get(), message.constData(), message.size(),
                                    QDeadlineTimer(timeoutMs), [this] {
                                        readSome(0);
                                        return ours_.valid();
                                    });
    if (!sent) {
        shut();
    }
    return sent;
}

bool DevToolsPipe::readSome(int timeoutMs) {
    if (!ours_.valid()) {
        return false;
    }
    if (!waitFor(ours_.get(), POLLIN, QDeadlineTimer(timeoutMs))) {
        return true;  // nothing yet
    }
    char chunk[65536];
    for (qsizetype taken = 0; taken < kReadSliceBytes;) {
        const ssize_t n = ::recv(ours_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            taken += n;
            inbox_.append(chunk, n);
            if (inbox_.size() > kMaxMessageBytes && !inbox_.contains('\0')) {
                shut();
                return false;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        shut();  // end of stream or a real error: the browser is gone
        return false;
    }
    return true;
}

bool DevToolsPipe::send(const QString& method, const QJsonObject& params) {
    readSome(0);  // one slice at most
    // Answers to commands nobody waits for are dropped here.
    const qsizetype end = inbox_.lastIndexOf('\0');
    if (end >= 0) {
        inbox_.remove(0, end + 1);
    }
    QJsonObject message{{"id", nextId_++}, {"method", method}};
    if (!params.isEmpty()) {
        message.insert(QStringLiteral("params"), params);
    }
    return write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0', kWriteTimeoutMs);
}

std::optional<QJsonObject> DevToolsPipe::call(const QString& method, const QJsonObject& params,
                                              int timeoutMs) {
    const int id = nextId_;
    if (!send(method, params)) {
        return std::nullopt;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Taken from the front in one go: a flood of events costs one pass.
        qsizetype start = 0;
        qsizetype end;
        std::optional<QJsonObject> answer;
        bool answered = false;
        while (!answered && (end = inbox_.indexOf('\0', start)) >= 0) {
            const QJsonObject reply =
                QJsonDocument::fromJson(
                    QByteArray::fromRawData(inbox_.constData() + start, end - start))
                    .object();
            start = end + 1;
            if (reply.value(QStringLiteral("id")).toInt(-1) != id) {
                continue;  // an event, another answer or garbage
            }
            answered = true;
            if (reply.value(QStringLiteral("result")).isObject()) {
                answer = reply.value(QStringLiteral("result")).toObject();
            }
        }
        inbox_.remove(0, start);
        if (answered) {
            return answer;
        }
        if (deadline.hasExpired() || !readSome(int(deadline.remainingTime()))) {
            return std::nullopt;
        }
    }
}

}  // namespace pylon
