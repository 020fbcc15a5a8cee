#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "base/uniquefd.h"

#include <optional>

namespace pylon {

// Our end of a DevTools connection over --remote-debugging-pipe: JSON
// messages separated by NUL on one stream socket, which the browser holds as
// fd 3 (commands) and fd 4 (replies). Every wait is bounded; a browser that
// closes its end, floods or answers garbage only ends the connection.
class DevToolsPipe {
public:
    // Makes the socket pair (blocking: the browser reads its end plainly; our
    // side never blocks, it polls). isOpen() is false when that failed.
    DevToolsPipe();
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    bool isOpen() const { return ours_.valid(); }
    // The end the child gets as fds 3 and 4; close it in the parent once the
    // child runs.
    int childEnd() const { return theirs_.get(); }
    void closeChildEnd();

    // Sends a command without waiting for its answer.
    bool send(const QString& method, const QJsonObject& params = {});
    // Sends a command and waits at most timeoutMs for its answer's "result".
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params,
                                    int timeoutMs);

private:
    bool write(const QByteArray& message, int timeoutMs);
    // Reads what is there, one slice at most (waiting up to timeoutMs for
    // something); false when the connection is gone.
    bool readSome(int timeoutMs);
    void shut();

    UniqueFd ours_;
    UniqueFd theirs_;
    int nextId_ = 1;
    QByteArray inbox_;
};

}  // namespace pylon
