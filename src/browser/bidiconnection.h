#pragma once

#include "browser/loopbackwebsocket.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace pylon {

// A WebDriver BiDi connection to a browser's remote agent on loopback:
// commands with ids, answers matched by id, events and other answers
// dropped. Every call waits at most its timeout.
class BidiConnection {
public:
    bool connectTo(uint16_t port, int timeoutMs);
    bool isOpen() const { return socket_.isOpen(); }
    void close() { socket_.close(); }

    // The command's "result"; nothing on an error answer (error, when
    // given, gets its code and message), a timeout or a lost connection.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params, int timeoutMs,
                                    QString* error = nullptr);

private:
    LoopbackWebSocket socket_;
    int nextId_ = 1;
};

}  // namespace pylon
