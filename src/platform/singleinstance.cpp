#include "singleinstance.h"

#include <QLocalSocket>

#include <unistd.h>

namespace pylon {
namespace {
constexpr char kShowRequest[] = "show\n";
}

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent),
      serverName_(QStringLiteral("pylon-%1-%2").arg(key).arg(static_cast<qulonglong>(::getuid()))) {
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    auto server = std::make_unique<QLocalServer>();
    // Only this user may ask the first instance for anything.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName_)) {
        QLocalSocket probe;
        probe.connectToServer(serverName_);
        if (probe.waitForConnected(1000)) {
            return false;  // a live first instance answers
        }
        // A socket left behind by a crashed instance.
        QLocalServer::removeServer(serverName_);
        if (!server->listen(serverName_)) {
            return false;
        }
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    server_ = std::move(server);
    return true;
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray request = socket->readLine();
            bool handled = false;
            if (request == kShowRequest) {
                Q_EMIT showRequested(&handled);
            }
            socket->write(handled ? "1\n" : "0\n");
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askFirstToShow(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    return socket.readLine() == "1\n";
}

}  // namespace pylon
