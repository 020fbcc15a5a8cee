#include "servedbusobject.h"

#include <QDBusError>
#include <QDBusVirtualObject>

#include <atomic>

ServedBusObject::ServedBusObject(const QString& busAddress, const QString& prefix) {
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("%1-%2").arg(prefix).arg(++serial);
    const QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
    if (!bus.isConnected()) {
        why_ = QStringLiteral("cannot connect to the bus: ") + bus.lastError().message();
    }
}

ServedBusObject::~ServedBusObject() {
    if (!path_.isEmpty()) {
        connection().unregisterObject(path_);
    }
    if (thread_.isRunning()) {
        // Back to this thread before it goes: the bus export relays its
        // signals (destroyed() among them) only from the object's own.
        QObject* object = object_.get();
        QThread* here = QThread::currentThread();
        QMetaObject::invokeMethod(
            object, [object, here] { object->moveToThread(here); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    object_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool ServedBusObject::serve(std::unique_ptr<QObject> object, const QString& path,
                            QDBusConnection::RegisterOptions options, const QStringList& names) {
    if (!isUp()) {
        return false;
    }
    QDBusConnection bus = connection();
    object_ = std::move(object);
    // Exported before it moves: the export adds a child to the object, and
    // children go with it. Nobody calls it before the names below are owned.
    auto* virtualObject = qobject_cast<QDBusVirtualObject*>(object_.get());
    const bool exported = virtualObject ? bus.registerVirtualObject(path, virtualObject)
                                        : bus.registerObject(path, object_.get(), options);
    if (!exported) {
        why_ = QStringLiteral("cannot export the object at ") + path;
        return false;
    }
    path_ = path;
    object_->moveToThread(&thread_);
    thread_.start();
    for (const QString& name : names) {
        if (!bus.registerService(name)) {
            why_ = QStringLiteral("cannot own %1: %2").arg(name, bus.lastError().message());
            return false;
        }
    }
    return true;
}
