/*
 * Acts as a StatusNotifierWatcher with a host, served by a WatcherObject on its own connection.
 * Each accepted registration appends an Item to the mutex-guarded State shared with the test. A
 * QDBusServiceWatcher follows each item's bus name, and when that name leaves the bus its items
 * are dropped and StatusNotifierItemUnregistered is emitted. In Refused mode every call is counted
 * and answered with AccessDenied. The test thread reads items() and registrations() and polls
 * waitForItems() without needing an event loop.
 */
#include "notifierwatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// Service and path are joined with nothing between them, for example ":1.42" +
// "/StatusNotifierItem". The same key serves the RegisteredStatusNotifierItems property and the
// duplicate check.
QString itemKey(const NotifierWatcher::Item& item) {
    return item.service + item.path;
}

}  // namespace

class WatcherObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // The service watcher starts empty and gains a name as each item registers. It reports only
    // unregistrations.
    WatcherObject(NotifierWatcher::State& state, const QDBusConnection& bus)
        : state_(state),
          owners_(new QDBusServiceWatcher(QString(), bus,
                                          QDBusServiceWatcher::WatchForUnregistration, this)) {
        connect(owners_, &QDBusServiceWatcher::serviceUnregistered, this,
                &WatcherObject::dropService);
    }

    QStringList registeredItems() const {
        QMutexLocker lock(&state_.mutex);
        QStringList keys;
        for (const NotifierWatcher::Item& item : state_.items) {
            keys << itemKey(item);
        }
        return keys;
    }
    // A host is always reported as present, with protocol version 0.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // The argument is a bus name, or an object path on the caller's name.
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
        NotifierWatcher::Item item;
        // A path is taken on the caller's unique name. A bus name, or an empty argument (which
        // falls back to the caller's name), gets the default item path.
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            item = {message.service(), serviceOrPath};
        } else {
            item = {serviceOrPath.isEmpty() ? message.service() : serviceOrPath, kItemPath};
        }
        {
            QMutexLocker lock(&state_.mutex);
            const QString key = itemKey(item);
            const bool known = std::any_of(
                state_.items.cbegin(), state_.items.cend(),
                [&](const NotifierWatcher::Item& other) { return itemKey(other) == key; });
            // The count goes up before the refusal and duplicate checks, so refused and repeated
            // calls are counted too.
            ++state_.registrations;
            if (state_.refuses) {
                // QDBusContext's error reply takes the place of the void slot's normal reply.
                sendErrorReply(QDBusError::AccessDenied,
                               QStringLiteral("this watcher takes no items"));
                return;
            }
            // A second registration of the same key is accepted silently, with no second signal.
            if (known) {
                return;
            }
            state_.items << item;
        }
        // This runs after the lock is released, so test threads reading State are not held while
        // the watcher and signal work.
        owners_->addWatchedService(item.service);
        Q_EMIT StatusNotifierItemRegistered(itemKey(item));
    }
    // The one host is this object's own.
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    // All items on the vanished name go at once. The signals are emitted only after the mutex is
    // released.
    void dropService(const QString& service) {
        QList<NotifierWatcher::Item> gone;
        {
            QMutexLocker lock(&state_.mutex);
            for (auto it = state_.items.begin(); it != state_.items.end();) {
                if (it->service == service) {
                    gone << *it;
                    it = state_.items.erase(it);
                } else {
                    ++it;
                }
            }
        }
        owners_->removeWatchedService(service);
        for (const NotifierWatcher::Item& item : gone) {
            Q_EMIT StatusNotifierItemUnregistered(itemKey(item));
        }
    }

    NotifierWatcher::State& state_;
    QDBusServiceWatcher* owners_;  // a child
};

NotifierWatcher::NotifierWatcher(const QString& busAddress, Registrations registrations)
    : served_(busAddress, QStringLiteral("notifier-watcher")) {
    // This is set before the object is served, so even the first incoming call sees the mode.
    state_.refuses = registrations == Registrations::Refused;
    if (!served_.isUp()) {
        why_ = served_.why();
        return;
    }
    // The host first: a client that sees the watcher then finds it.
    const QString host =
        QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    // The object's service watcher is given the served connection, so it follows names on the same
    // bus the items use.
    if (!served_.serve(std::make_unique<WatcherObject>(state_, served_.connection()), kWatcherPath,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                           QDBusConnection::ExportAllProperties,
                       {host, kWatcherService})) {
        why_ = served_.why();
    }
}

NotifierWatcher::~NotifierWatcher() = default;

QList<NotifierWatcher::Item> NotifierWatcher::items() const {
    QMutexLocker lock(&state_.mutex);
    return state_.items;
}

int NotifierWatcher::registrations() const {
    QMutexLocker lock(&state_.mutex);
    return state_.registrations;
}

// Uses the same 50 ms polling as NotificationService::waitFor, with a final check after the
// deadline.
bool NotifierWatcher::waitForItems(const std::function<bool(const QList<Item>&)>& done,
                                   int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done(items())) {
            return true;
        }
        QThread::msleep(50);
    }
    return done(items());
}

#include "notifierwatcher.moc"
