#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace pylon {

// Whether the session bus's StatusNotifierWatcher took this process's items.
// Qt registers an item when its icon shows and only logs a watcher's error,
// so a refusing watcher would leave the tool with an icon nobody shows. The
// watcher is asked afterwards, on the same connection (so after Qt's
// registration), without blocking, and bounded by timeoutMs.
class TrayRegistration : public QObject {
    Q_OBJECT
public:
    explicit TrayRegistration(int timeoutMs, QObject* parent = nullptr);

    // Asks the watcher whether one of our items is registered now. Only the
    // latest question's answer counts.
    void check();

    // The bus names in a watcher's RegisteredStatusNotifierItems: entries
    // are "<service><object path>" or a bare service.
    static QStringList servicesIn(const QStringList& registered);
    // Whether service is a name Qt gives an item of the process with pid
    // (org.kde.StatusNotifierItem-<pid>-<n>). Qt may register under its
    // connection's unique name instead, which only the bus can tie to a pid.
    static bool isItemNameOf(const QString& service, qint64 pid);

Q_SIGNALS:
    // The watcher lists one of our items (or announced one).
    void accepted();
    // It does not, answered with an error, or did not answer in time.
    void refused();

private Q_SLOTS:
    void onItemRegistered(const QString& item);

private:
    // Asks the bus which process owns each service; accepted() when one is
    // ours, else refused() if refuseIfNone.
    void askOwners(const QStringList& services, int question, bool refuseIfNone);
    void accept();
    void refuse(const QString& why);

    int timeoutMs_;
    int question_ = 0;
};

}  // namespace pylon
