#include "singleinstance.h"

#include <QDir>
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
    // The lock decides who is first: a socket file alone cannot, as listening
    // with access options replaces an existing socket of the same name.
    lock_ = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(serverName_ + ".lock"));
    lock_->setStaleLockTime(0);  // only a dead holder makes it stale
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    auto server = std::make_unique<QLocalServer>();
    // Only this user may ask the first instance for anything.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName_);  // left behind by a crashed instance
    if (!server->listen(serverName_)) {
        // Still the first instance; a later start just cannot reach it.
        return true;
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
