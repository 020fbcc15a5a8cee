#pragma once

#include "servedbusobject.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// A desktop's notification service (org.freedesktop.Notifications) of the
// test's own on a bus: it keeps every Notify call and answers with ids as a
// server does (a replaced notification keeps its id). It answers on a thread
// of its own, so the test may block while a client calls.
class NotificationService {
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        uint id = 0;  // the id answered
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    explicit NotificationService(const QString& busAddress);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    bool isUp() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

    QList<Notification> received() const;
    // Waits (bounded) until the calls received satisfy done.
    bool waitFor(const std::function<bool(const QList<Notification>&)>& done, int timeoutMs) const;
    // What a server sends when the user clicks the notification.
    void invokeAction(uint id, const QString& action);

    struct State {
        mutable QMutex mutex;
        QList<Notification> received;
        uint lastId = 0;
    };

private:
    QString why_;
    State state_;
    ServedBusObject served_;  // after state_, which its object uses
};
