#pragma once

#include "servedbusobject.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

// What a desktop's tray offers applications over D-Bus: the
// org.kde.StatusNotifierWatcher service with a host registered, as Plasma's
// and GNOME's AppIndicator extension do. It answers on a thread of its own,
// so a test may block its own thread (xdotool, waits) while a client asks.
class NotifierWatcher {
public:
    struct Item {
        QString service;  // the bus name the item answers on
        QString path;     // its object path
    };

    // Refused: every item's registration is answered with an error, as by a
    // watcher that will not show this application's icons.
    enum class Registrations { Accepted, Refused };

    explicit NotifierWatcher(const QString& busAddress,
                             Registrations registrations = Registrations::Accepted);
    ~NotifierWatcher();
    NotifierWatcher(const NotifierWatcher&) = delete;
    NotifierWatcher& operator=(const NotifierWatcher&) = delete;

    bool isUp() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

    // The items registered now (an item goes when its bus name does).
    QList<Item> items() const;
    // How many registrations were ever accepted (or refused).
    int registrations() const;
    // Waits (bounded) until the registered items satisfy done.
    bool waitForItems(const std::function<bool(const QList<Item>&)>& done, int timeoutMs) const;

    // Shared with the object on the bus; guarded by its mutex.
    struct State {
        mutable QMutex mutex;
        QList<Item> items;
        int registrations = 0;
        bool refuses = false;
    };

private:
    QString why_;
    State state_;
    ServedBusObject served_;  // after state_, which its object uses
};
