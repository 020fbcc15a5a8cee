#pragma once

#include "app/trayiconstate.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <map>

class QMenu;

// The two tray icons, 145 and 128: same look, same tip, same behaviour. The
// plain state says which are added; the Qt icons follow it once a tray is
// there to dock them (until then no Qt icon exists: making one would have Qt
// ask the desktop for a tray, and remember a "no" for good).
class TrayIcons : public QObject {
    Q_OBJECT
public:
    TrayIcons(const QIcon& icon, const QString& tip, QObject* parent);

    // The menu every icon, present or later, offers (owned by the caller).
    void setContextMenu(QMenu* menu);
    // A tray is there: the icons added so far, and those added from now on,
    // are put up.
    void dock();
    bool docked() const { return docked_; }
    void add(int id);
    void remove(int id);
    const TrayIconState& state() const { return state_; }
    bool isShown(int id) const { return state_.isShown(id); }

Q_SIGNALS:
    // The mouse on either icon, with the icon's identity.
    void activated(int id, QSystemTrayIcon::ActivationReason reason);
    // A Qt icon was put up (on a D-Bus tray: registered with the watcher).
    void iconShown();

private:
    QSystemTrayIcon* iconFor(int id);
    void show(int id);

    QIcon icon_;
    QString tip_;
    QMenu* menu_ = nullptr;
    TrayIconState state_;
    bool docked_ = false;
    std::map<int, QSystemTrayIcon*> icons_;  // children of this object
};
