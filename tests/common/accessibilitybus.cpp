/*
 * Starts an accessibility bus of its own and publishes, at /org/a11y/bus on the given session bus,
 * an object that hands out that bus's address and says accessibility is on. The constructor stops
 * at the first failure and keeps its reason in why_.
 */
#include "accessibilitybus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <memory>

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
        // Matched on the member name alone, whatever interface the call names.
        if (member == QLatin1String("GetAddress")) {
            return connection.send(message.createReply(address_));
        }
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) {
            return false;
        }
        // A screen reader is on: both properties true.
        if (member == QLatin1String("Get")) {
            // Any property of any interface reads as true.
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        }
        if (member == QLatin1String("GetAll")) {
            const QVariantMap all{{QStringLiteral("IsEnabled"), true},
                                  {QStringLiteral("ScreenReaderEnabled"), true}};
            return connection.send(message.createReply(all));
        }
        // Unhandled calls return false to the D-Bus layer.
        return false;
    }

private:
    QString address_;
};

AccessibilityBus::AccessibilityBus(const QString& sessionBusAddress)
    : served_(sessionBusAddress, QStringLiteral("accessibility-bus")) {
    if (!bus_.isUp()) {
        why_ = bus_.why();
        return;
    }
    if (!served_.serve(std::make_unique<AccessibilityBusObject>(bus_.address()), kBusPath, {},
                       {QStringLiteral("org.a11y.Bus")})) {
        why_ = served_.why();
    }
}

AccessibilityBus::~AccessibilityBus() = default;
