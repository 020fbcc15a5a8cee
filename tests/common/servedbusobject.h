#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// A D-Bus service of a test's own: one object on a connection of its own,
// answering from a thread of its own, so a client's synchronous call is
// answered while the test blocks its thread (xdotool, waits).
class ServedBusObject {
public:
    // Connects to the bus under a connection name that starts with prefix.
    ServedBusObject(const QString& busAddress, const QString& prefix);
    ~ServedBusObject();
    ServedBusObject(const ServedBusObject&) = delete;
    ServedBusObject& operator=(const ServedBusObject&) = delete;

    // Exports object at path (a QDBusVirtualObject as one), moves it to the
    // thread, then owns names in order. False (see why()) when any step fails.
    bool serve(std::unique_ptr<QObject> object, const QString& path,
               QDBusConnection::RegisterOptions options, const QStringList& names);

    QDBusConnection connection() const { return QDBusConnection(connectionName_); }
    bool isUp() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

private:
    QString connectionName_;
    QString path_;
    QString why_;
    QThread thread_;
    std::unique_ptr<QObject> object_;  // lives in thread_ once served
};
