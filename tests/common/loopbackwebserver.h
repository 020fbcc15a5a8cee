#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

// A web server on 127.0.0.1 for browser tests: every GET gets a small
// text/html page (another type would be downloaded, not shown). It runs on
// the test's event loop and records the paths asked for; its pages ping
// the server while they are open.
class LoopbackWebServer : public QObject {
public:
    LoopbackWebServer();

    bool isListening() const { return server_.isListening(); }
    // "http://127.0.0.1:<port>" + path
    QString url(const QString& path) const;
    const QStringList& requestedPaths() const { return paths_; }
    // How often the page at path has pinged since it was served.
    int pings(const QString& path) const { return pings_.value(path); }
    // Pages whose path starts with prefix set this session cookie
    // ("name=value") when served.
    void setCookieOn(const QString& prefix, const QByteArray& cookie) {
        cookiePrefix_ = prefix;
        cookie_ = cookie;
    }
    // The Cookie header of the latest ping of the page at path (empty: none).
    QByteArray lastPingCookie(const QString& path) const { return pingCookies_.value(path); }

private:
    void serve();

    QTcpServer server_;
    QStringList paths_;
    QHash<QString, int> pings_;
    QHash<QString, QByteArray> pingCookies_;
    QString cookiePrefix_;
    QByteArray cookie_;
};
