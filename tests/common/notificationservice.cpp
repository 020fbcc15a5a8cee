#include "notificationservice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <atomic>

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
        n.id = replacesId != 0 && replacesId <= state_.lastId ? replacesId : ++state_.lastId;
        state_.received << n;
        return n.id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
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

NotificationService::NotificationService(const QString& busAddress) {
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("notification-service-%1").arg(++serial);
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
    if (!bus.isConnected()) {
        why_ = QStringLiteral("cannot connect to the bus: ") + bus.lastError().message();
        return;
    }
    object_ = std::make_unique<NotificationObject>(state_);
    if (!bus.registerObject(kPath, object_.get(),
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        why_ = QStringLiteral("cannot register the notification object");
        return;
    }
    object_->moveToThread(&thread_);
    thread_.start();
    if (!bus.registerService(kService)) {
        why_ = QStringLiteral("cannot own the notification name: ") + bus.lastError().message();
    }
}

NotificationService::~NotificationService() {
    QDBusConnection(connectionName_).unregisterObject(kPath);
    if (thread_.isRunning()) {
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

QList<NotificationService::Notification> NotificationService::received() const {
    QMutexLocker lock(&state_.mutex);
    return state_.received;
}

bool NotificationService::waitFor(const std::function<bool(const QList<Notification>&)>& done,
                                  int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done(received())) {
            return true;
        }
        QThread::msleep(50);
    }
    return done(received());
}

void NotificationService::invokeAction(uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    signal << id << action;
    QDBusConnection(connectionName_).send(signal);
}

#include "notificationservice.moc"
