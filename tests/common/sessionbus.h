#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own: dbus-daemon on a socket in a temporary
// directory, with no service directories, so nothing on it is started on
// demand (no accessibility bus, no notification daemon). It ends with the
// object, and with the test process should that die first.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isUp() const { return !address_.isEmpty(); }
    const QString& why() const { return why_; }
    // For DBUS_SESSION_BUS_ADDRESS and QDBusConnection::connectToBus.
    const QString& address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString why_;
};
