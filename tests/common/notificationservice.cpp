/*
 * Exports a fake org.freedesktop.Notifications object on the given bus through ServedBusObject,
 * sharing a mutex-guarded State with it. Notify calls arrive on the bus object's thread and append
 * to State. The test thread reads copies through received() and polls with waitFor. invokeAction
 * emits the ActionInvoked signal a server sends when the user clicks.
 */
#include "notificationservice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

class NotificationObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationObject(NotificationService::State& state) : state_(state) {}

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        QMutexLocker lock(&state_.mutex);
        NotificationService::Notification n{appName, replacesId, 0,     icon,         summary,
                                            body,    actions,    hints, expireTimeout};
        // A replacesId that was already handed out keeps its id, while 0 or an unknown id takes
        // the next one. With lastId 3, replacesId 2 answers 2, and replacesId 7 answers 4 and sets
        // lastId to 4.
        n.id = replacesId != 0 && replacesId <= state_.lastId ? replacesId : ++state_.lastId;
        state_.received << n;
        return n.id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
    // The reference parameters go back as extra D-Bus return values after the returned name.
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("test notifications");
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    NotificationService::State& state_;
};

NotificationService::NotificationService(const QString& busAddress)
    : served_(busAddress, QStringLiteral("notification-service")) {
    // If exporting the object or claiming the name fails, why_ keeps the reason and isUp() turns
    // false.
    if (!served_.serve(std::make_unique<NotificationObject>(state_), kPath,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals,
                       {kService})) {
        why_ = served_.why();
    }
}

NotificationService::~NotificationService() = default;

QList<NotificationService::Notification> NotificationService::received() const {
    // A copy is made under the lock, so the caller can iterate it while the bus thread keeps
    // appending.
    QMutexLocker lock(&state_.mutex);
    return state_.received;
}

bool NotificationService::waitFor(const std::function<bool(const QList<Notification>&)>& done,
                                  int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 50 ms by sleeping, which works because calls are answered on another thread. The
    // final check after expiry still counts a call that arrived at the last moment.
    while (!deadline.hasExpired()) {
        if (done(received())) {
            return true;
        }
        QThread::msleep(50);
    }
    return done(received());
}

void NotificationService::invokeAction(uint id, const QString& action) {
    // The signal goes out on the served connection from the service's path and interface, as a
    // broadcast with no destination.
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    signal << id << action;
    served_.connection().send(signal);
}

#include "notificationservice.moc"
