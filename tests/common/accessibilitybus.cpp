#include "accessibilitybus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <atomic>

namespace {

const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");

}  // namespace

// org.a11y.Bus and org.a11y.Status on one path, answered by hand.
class AccessibilityBusObject : public QDBusVirtualObject {
public:
    explicit AccessibilityBusObject(QString address) : address_(std::move(address)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.a11y.Bus\"><method name=\"GetAddress\"><arg type=\"s\" "
            "direction=\"out\"/></method></interface>"
            "<interface name=\"org.a11y.Status\"><property name=\"IsEnabled\" type=\"b\" "
            "access=\"readwrite\"/><property name=\"ScreenReaderEnabled\" type=\"b\" "
            "access=\"readwrite\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == QLatin1String("GetAddress")) {
            return connection.send(message.createReply(address_));
        }
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) {
            return false;
        }
        // A screen reader is on: both properties true.
        if (member == QLatin1String("Get")) {
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        }
        if (member == QLatin1String("GetAll")) {
            const QVariantMap all{{QStringLiteral("IsEnabled"), true},
                                  {QStringLiteral("ScreenReaderEnabled"), true}};
            return connection.send(message.createReply(all));
        }
        return false;
    }

private:
    QString address_;
};

AccessibilityBus::AccessibilityBus(const QString& sessionBusAddress) {
    if (!bus_.isUp()) {
        why_ = bus_.why();
        return;
    }
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("accessibility-bus-%1").arg(++serial);
    QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, connectionName_);
    if (!session.isConnected()) {
        why_ = QStringLiteral("cannot connect to the session bus");
        return;
    }
    object_ = std::make_unique<AccessibilityBusObject>(bus_.address());
    if (!session.registerVirtualObject(kBusPath, object_.get())) {
        why_ = QStringLiteral("cannot register org.a11y.Bus's object");
        return;
    }
    object_->moveToThread(&thread_);
    thread_.start();
    if (!session.registerService(QStringLiteral("org.a11y.Bus"))) {
        why_ = QStringLiteral("cannot own org.a11y.Bus");
    }
}

AccessibilityBus::~AccessibilityBus() {
    if (!connectionName_.isEmpty()) {
        QDBusConnection(connectionName_).unregisterObject(kBusPath);
    }
    if (thread_.isRunning()) {
        QObject* object = object_.get();
        QThread* here = QThread::currentThread();
        QMetaObject::invokeMethod(
            object, [object, here] { object->moveToThread(here); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    object_.reset();
    if (!connectionName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(connectionName_);
    }
}
