/*
 * Keeps a TrayIconState and a map of Qt icons by id. add and remove update the state, and only
 * after dock() do they show or hide a Qt icon. iconFor makes each icon on first use with the
 * stored look, tip and menu, and forwards its activation with the id.
 */
#include "trayicons.h"

TrayIcons::TrayIcons(const QIcon& icon, const QString& tip, QObject* parent)
    : QObject(parent), icon_(icon), tip_(tip) {}

QSystemTrayIcon* TrayIcons::iconFor(int id) {
    auto found = icons_.find(id);
    if (found != icons_.end()) {
        return found->second;
    }
    auto* icon = new QSystemTrayIcon(icon_, this);
    icon->setToolTip(tip_);
    icon->setContextMenu(menu_);
    connect(icon, &QSystemTrayIcon::activated, this,
            [this, id](QSystemTrayIcon::ActivationReason reason) { Q_EMIT activated(id, reason); });
    icons_.emplace(id, icon);
    return icon;
}

void TrayIcons::setContextMenu(QMenu* menu) {
    menu_ = menu;
    for (const auto& [id, icon] : icons_) {
        icon->setContextMenu(menu);
    }
}

void TrayIcons::dock() {
    // Docking runs once, so the icons are not shown twice and iconShown is not emitted again.
    if (docked_) {
        return;
    }
    docked_ = true;
    for (const int id : state_.shown()) {
        show(id);
    }
}

void TrayIcons::show(int id) {
    iconFor(id)->show();
    Q_EMIT iconShown();
}

void TrayIcons::add(int id) {
    // add is false for an id already in the set, so nothing is shown twice.
    if (state_.add(id) && docked_) {
        show(id);
    }
}

void TrayIcons::remove(int id) {
    // Hidden icons stay in the map, so a later add shows the same object again.
    if (state_.remove(id) && docked_) {
        iconFor(id)->hide();
    }
}
