/*
 * Acts as a StatusNotifierItem host for tests, over a named D-Bus connection of its own. It reads
 * an item's properties, its dbusmenu layout and tooltip, and sends menu clicks and activation.
 * Each call blocks for up to thirty seconds. A failed call stores the error text in why_ and
 * returns an empty map, nullopt or false. Replies come as QDBusArgument trees, unpacked by hand in
 * readImages (icon pixmaps) and readEntry (menu layouts, recursively); findByLabel searches a
 * fetched layout by label with mnemonic underscores removed.
 */
#include "trayitemclient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>

#include <atomic>

namespace {

constexpr int kCallTimeoutMs = 30000;

// Unpacks an a(iiay) array of icon pixmaps into width, height and ARGB bytes, one Image per
// element, and leaves the stream just after the array, which toolTipTitle relies on.
QList<TrayItemClient::Image> readImages(const QDBusArgument& arg) {
    QList<TrayItemClient::Image> images;
    arg.beginArray();
    while (!arg.atEnd()) {
        TrayItemClient::Image image;
        arg.beginStructure();
        arg >> image.width >> image.height >> image.argb;
        arg.endStructure();
        images << image;
    }
    arg.endArray();
    return images;
}

// Reads one (ia{sv}av) layout node: the id, the property map, then the children; each child is
// wrapped in a variant holding another node, which is read by recursion.
TrayItemClient::MenuEntry readEntry(const QDBusArgument& arg) {
    TrayItemClient::MenuEntry entry;
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        entry.children << readEntry(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return entry;
}

// "_x" marks a mnemonic in dbusmenu labels, "__" a plain underscore.
QString withoutMnemonics(const QString& label) {
    QString plain;
    for (qsizetype i = 0; i < label.size(); ++i) {
        // An underscore is dropped and the next character kept, so "_File" becomes "File" and
        // "a__b" becomes "a_b"; a lone underscore at the end has no next character and is kept.
        if (label[i] == QLatin1Char('_') && i + 1 < label.size()) {
            ++i;
        }
        plain += label[i];
    }
    return plain;
}

}  // namespace

TrayItemClient::TrayItemClient(const QString& busAddress) {
    static std::atomic<int> serial{0};
    // The counter gives each instance a connection name unique within the process, because Qt keys
    // named connections by name.
    name_ = QStringLiteral("tray-item-client-%1").arg(++serial);
    QDBusConnection::connectToBus(busAddress, name_);
}

TrayItemClient::~TrayItemClient() {
    QDBusConnection::disconnectFromBus(name_);
}

bool TrayItemClient::isConnected() const {
    return QDBusConnection(name_).isConnected();
}

QVariantMap TrayItemClient::itemProperties(const QString& service, const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    // GetAll returns every org.kde.StatusNotifierItem property in one a{sv} reply, which is
    // unpacked into the map below.
    call << QStringLiteral("org.kde.StatusNotifierItem");
    const QDBusMessage reply = QDBusConnection(name_).call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        why_ = QStringLiteral("GetAll: ") + reply.errorMessage();
        return {};
    }
    QVariantMap properties;
    reply.arguments().first().value<QDBusArgument>() >> properties;
    return properties;
}

std::optional<TrayItemClient::MenuEntry> TrayItemClient::menuLayout(const QString& service,
                                                                    const QString& menuPath) {
    const QString interface = QStringLiteral("com.canonical.dbusmenu");
    // A host tells the menu it is about to show, then asks for the layout.
    QDBusMessage aboutToShow =
        QDBusMessage::createMethodCall(service, menuPath, interface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    // The AboutToShow reply is not checked; only the outcome of GetLayout decides the result.
    QDBusConnection(name_).call(aboutToShow, QDBus::Block, kCallTimeoutMs);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, menuPath, interface, QStringLiteral("GetLayout"));
    // Parent id 0 is the root, depth -1 asks for the whole tree, and an empty name list asks for
    // every property.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection(name_).call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        why_ = QStringLiteral("GetLayout: ") + reply.errorMessage();
        return std::nullopt;
    }
    // The reply holds the layout revision and the root node; only the node, the second argument,
    // is read.
    return readEntry(reply.arguments().at(1).value<QDBusArgument>());
}

bool TrayItemClient::click(const QString& service, const QString& menuPath, int id) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    // Event takes the item id, the event name, a variant payload (here 0) and a timestamp, here
    // the current time in seconds.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
         << uint(QDateTime::currentSecsSinceEpoch());
    const QDBusMessage reply = QDBusConnection(name_).call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        why_ = QStringLiteral("Event: ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool TrayItemClient::activate(const QString& service, const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    // Activate takes x and y screen coordinates; 0, 0 is sent.
    call << 0 << 0;
    const QDBusMessage reply = QDBusConnection(name_).call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        why_ = QStringLiteral("Activate: ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool TrayItemClient::hasOwner(const QString& service) {
    // Asks the bus daemon through this connection; value() waits for the reply, and an error reply
    // reads as false.
    return QDBusConnection(name_).interface()->isServiceRegistered(service).value();
}

QList<TrayItemClient::Image> TrayItemClient::images(const QVariant& pixmaps) {
    // A property that did not arrive as a D-Bus argument, such as a missing one, gives no images.
    if (!pixmaps.canConvert<QDBusArgument>()) {
        return {};
    }
    return readImages(pixmaps.value<QDBusArgument>());
}

QString TrayItemClient::toolTipTitle(const QVariant& toolTip) {
    if (!toolTip.canConvert<QDBusArgument>()) {
        return {};
    }
    const QDBusArgument arg = toolTip.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    arg.beginStructure();
    arg >> iconName;
    // The tooltip is (s a(iiay) s s); the icon pixmaps are read only to move past them to the
    // title.
    readImages(arg);
    arg >> title >> text;
    arg.endStructure();
    return title;
}

std::optional<TrayItemClient::MenuEntry> TrayItemClient::findByLabel(const MenuEntry& root,
                                                                     const QString& text) {
    // The search is depth-first: a child is tested before its own children, and those before its
    // later siblings, so the first match in that order wins; the root itself is never compared.
    for (const MenuEntry& child : root.children) {
        if (withoutMnemonics(child.properties.value(QStringLiteral("label")).toString()) == text) {
            return child;
        }
        if (auto found = findByLabel(child, text)) {
            return found;
        }
    }
    return std::nullopt;
}
