/*
 * Serves a small HTML page to each request on a loopback port picked by the system, and records
 * every requested path. Each connection gathers bytes until the blank line that ends the headers.
 * It then parses the request line and any Cookie header. A /ping/ request is counted together with
 * its cookie. A Set-Cookie header is added when configured, and the socket is closed after a
 * single response. Everything runs through signals on the owning thread's event loop, so the test
 * must spin that loop for requests to be answered.
 */
#include "loopbackwebserver.h"

#include <QTcpSocket>

#include <memory>

LoopbackWebServer::LoopbackWebServer() {
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackWebServer::serve);
    // Port 0 lets the system choose a free port, which url() reads back through serverPort(). If
    // listen fails, isListening() reports false.
    server_.listen(QHostAddress::LocalHost, 0);
}

QString LoopbackWebServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void LoopbackWebServer::serve() {
    // One newConnection signal may stand for several sockets, so the loop drains all of them.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Each socket has its own buffer, kept alive by the lambda's copy of the pointer for as
        // long as the connection exists.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0) {
                return;  // the rest of the headers is on its way
            }
            const QList<QByteArray> lines = received->left(end).split('\n');
            received->clear();
            const QList<QByteArray> request = lines.first().split(' ');
            // For "GET /a HTTP/1.1\r" the second field is "/a". A request line without a space
            // falls back to "/".
            const QByteArray path = request.size() > 1 ? request[1] : QByteArray("/");
            QByteArray cookie;
            for (const QByteArray& line : lines.mid(1)) {
                if (line.toLower().startsWith("cookie:")) {
                    // mid(7) skips the 7 characters of "cookie:", and trimmed() drops the trailing
                    // '\r'. When several Cookie headers appear, the last one wins.
                    cookie = line.mid(7).trimmed();
                }
            }
            paths_ << QString::fromUtf8(path);
            if (path.startsWith("/ping/")) {
                // mid(5) drops "/ping", so "/ping/a" is counted under "/a", the key pings() and
                // lastPingCookie() are asked with.
                ++pings_[QString::fromUtf8(path.mid(5))];
                pingCookies_[QString::fromUtf8(path.mid(5))] = cookie;
            }
            const QByteArray setCookie =
                !cookie_.isEmpty() && QString::fromUtf8(path).startsWith(cookiePrefix_)
                    ? "Set-Cookie: " + cookie_ + "; Path=/\r\n"
                    : QByteArray();
            // Escaping keeps the path's characters from turning into markup in the title and body.
            const QByteArray shown = QString::fromUtf8(path).toHtmlEscaped().toUtf8();
            // Open pages keep asking for /ping<their path>, so a test sees which live.
            const QByteArray body =
                "<!DOCTYPE html><html><head><title>" + shown + "</title></head><body>" + shown +
                "<script>setInterval(() => fetch('/ping' + location.pathname), 200);</script>"
                "</body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" +
                          setCookie + "Content-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            // Content-Length and Connection: close tell the client where the body ends. The
            // disconnected signal then deletes the socket.
            socket->disconnectFromHost();
        });
    }
}
