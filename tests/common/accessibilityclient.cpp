/*
 * Talks AT-SPI over D-Bus to an application's accessibility tree on a given bus, so tests can
 * drive the UI as a screen reader does. The constructor opens a connection under a unique name;
 * the other methods reopen it by that name, and the destructor drops it. waitForApplication polls
 * for a unique bus name whose root has children, find walks showing nodes depth first, waitFor
 * polls find, and doAction runs an action named by the caller. Each call blocks for up to ten
 * seconds, and failures on the waiting and action paths leave a reason in why_.
 */
#include "accessibilityclient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace {

const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
constexpr int kCallMs = 10000;
// AT-SPI's state bit for "showing" (ATSPI_STATE_SHOWING).
constexpr int kShowingState = 25;

}  // namespace

AccessibilityClient::AccessibilityClient(const QString& busAddress) {
    // The atomic counter gives every client its own connection name, so one client's destructor
    // cannot drop another's connection.
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("accessibility-client-%1").arg(++serial);
    const QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
    if (!bus.isConnected()) {
        // Only noted: later calls go through the unconnected name and return empty results.
        why_ =
            QStringLiteral("cannot connect to the accessibility bus: ") + bus.lastError().message();
    }
}

AccessibilityClient::~AccessibilityClient() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool AccessibilityClient::isConnected() const {
    return QDBusConnection(connectionName_).isConnected();
}

std::optional<AccessibilityClient::Node> AccessibilityClient::waitForApplication(int timeoutMs) {
    QDBusConnection bus(connectionName_);
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QStringList names = bus.interface()->registeredServiceNames().value();
        for (const QString& service : names) {
            // Well-known names and this client's own unique name are skipped.
            if (!service.startsWith(QLatin1Char(':')) || service == bus.baseService()) {
                continue;
            }
            const Node root{service, kRootPath};

            // An application counts only once its root has children.
            if (!children(root).isEmpty()) {
                return root;
            }
        }
        // A do-while, so one round always runs, even with a timeout of 0.
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    why_ = QStringLiteral("no application with accessible windows on the bus");
    return std::nullopt;
}

namespace {

// An error reply or a reply with no arguments gives an invalid QVariant; otherwise the wrapped
// value is unwrapped.
QVariant property(const QString& connection, const AccessibilityClient::Node& node,
                  const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection(connection).call(get, QDBus::Block, kCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

}  // namespace

QString AccessibilityClient::name(const Node& node) const {
    return property(connectionName_, node, kAccessible, QStringLiteral("Name")).toString();
}

int AccessibilityClient::characterCount(const Node& node) const {
    const QVariant count = property(connectionName_, node, QStringLiteral("org.a11y.atspi.Text"),
                                    QStringLiteral("CharacterCount"));
    // -1 marks a failed read, apart from an empty text, which reads as 0.
    return count.isValid() ? count.toInt() : -1;
}

QString AccessibilityClient::roleName(const Node& node) const {
    const QDBusMessage reply =
        QDBusConnection(connectionName_)
            .call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                 QStringLiteral("GetRoleName")),
                  QDBus::Block, kCallMs);
    // A failed call gives an empty name.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().first().toString()
               : QString();
}

QList<AccessibilityClient::Node> AccessibilityClient::children(const Node& node) const {
    const QDBusMessage reply =
        QDBusConnection(connectionName_)
            .call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                 QStringLiteral("GetChildren")),
                  QDBus::Block, kCallMs);
    QList<Node> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return found;
    }
    // a(so): each child's bus name and object path.
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    // Each element is a (so) struct, read as service then path.
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        found << child;
    }
    list.endArray();
    return found;
}

bool AccessibilityClient::isShowing(const Node& node) const {
    const QDBusMessage reply =
        QDBusConnection(connectionName_)
            .call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                 QStringLiteral("GetState")),
                  QDBus::Block, kCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // au: two 32-bit words of state bits.
    const QDBusArgument words = reply.arguments().first().value<QDBusArgument>();
    QList<uint> bits;
    words >> bits;
    // Only the first word is tested, since bit 25 lies in it.
    return !bits.isEmpty() && (bits.first() & (1u << kShowingState)) != 0;
}

std::optional<AccessibilityClient::Node> AccessibilityClient::find(const Node& from,
                                                                   const QStringList& roles,
                                                                   const QString& name) const {
    // Depth first, in child order; a node that is not showing is skipped together with all its
    // descendants.
    for (const Node& child : children(from)) {
        if (!isShowing(child)) {
            continue;
        }
        // The name is compared first, so GetRoleName is only called for nodes whose name matches.
        if (this->name(child) == name && roles.contains(roleName(child))) {
            return child;
        }
        if (std::optional<Node> below = find(child, roles, name)) {
            return below;
        }
    }
    return std::nullopt;
}

std::optional<AccessibilityClient::Node> AccessibilityClient::waitFor(const Node& from,
                                                                      const QStringList& roles,
                                                                      const QString& name,
                                                                      int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (std::optional<Node> node = find(from, roles, name)) {
            return node;
        }
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    // why_ is assigned inside a const method, so it must be declared mutable.
    why_ = QStringLiteral("no showing %1 named \"%2\"").arg(roles.join(QLatin1Char('/')), name);
    return std::nullopt;
}

bool AccessibilityClient::doAction(const Node& node, const QString& action) {
    QDBusConnection bus(connectionName_);
    const QDBusMessage count =
        bus.call(QDBusMessage::createMethodCall(node.service, node.path,
                                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"))
                     << kAction << QStringLiteral("NActions"),
                 QDBus::Block, kCallMs);
    // A reply with no arguments counts as no actions, which leads to the "no action" reason.
    const int actions = count.arguments().isEmpty()
                            ? 0
                            : count.arguments().first().value<QDBusVariant>().variant().toInt();
    for (int i = 0; i < actions; ++i) {
        const QDBusMessage named =
            bus.call(QDBusMessage::createMethodCall(node.service, node.path, kAction,
                                                    QStringLiteral("GetName"))
                         << i,
                     QDBus::Block, kCallMs);
        // The first action whose name matches exactly is the one run.
        if (named.arguments().isEmpty() || named.arguments().first().toString() != action) {
            continue;
        }
        const QDBusMessage done =
            bus.call(QDBusMessage::createMethodCall(node.service, node.path, kAction,
                                                    QStringLiteral("DoAction"))
                         << i,
                     QDBus::Block, kCallMs);
        // Success needs a reply whose first argument is true; otherwise the reason is recorded and
        // later actions with the same name are not tried.
        if (done.type() == QDBusMessage::ReplyMessage && !done.arguments().isEmpty() &&
            done.arguments().first().toBool()) {
            return true;
        }
        why_ = QStringLiteral("the action %1 failed: %2").arg(action, done.errorMessage());
        return false;
    }
    why_ = QStringLiteral("no action %1 on %2").arg(action, node.path);
    return false;
}
