/*
 * Builds the tray menu from labels looked up once and tags each action with a command id in its
 * data, so commandOf maps a triggered action back to its command. fill adds the actions a single
 * time. refresh, called from fill and again later, only rewrites the open label from the hardware
 * name and the check state from Autostart. The actions stay the same objects throughout.
 */
#include "traymenu.h"

#include "ini/cprofile.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace {
constexpr const char* kSection = "MainFrm";
}

// Autostart is built from the profile's config directories and the running executable's path.
TrayMenu::TrayMenu(const pylon::TextSource& texts)
    : TrayMenu(texts,
               pylon::Autostart(CProfile::configDirs(), QCoreApplication::applicationFilePath())) {}

TrayMenu::TrayMenu(const pylon::TextSource& texts, pylon::Autostart autostart)
    : texts_(texts),
      refreshLabel_(texts.text(kSection, "ID_REFRESH_MENU", pylon::kShortLabelBytes)),
      exitLabel_(texts.text(kSection, "ID_EXIT_MENU", pylon::kShortLabelBytes)),
      autostartLabel_(texts.text(kSection, "ID_AUTOSTART_MENU", pylon::kShortLabelBytes)),
      autostart_(std::move(autostart)) {}

QString TrayMenu::openLabel(const TokenBinding& api) const {
    char hardwareName[kHardwareNameBytes] = {};
    api.QRGetHWName(hardwareName);
    // Terminated by hand in case the call fills the whole buffer.
    hardwareName[kHardwareNameBytes - 1] = '\0';
    // The hardware name goes through compose with the same kPieceBytes bound as the two looked-up
    // pieces.
    return pylon::compose("%s %s %s(&O)",
                          {texts_.text(kSection, "IDS_OPEN", kPieceBytes),
                           pylon::compose("%s", {QString::fromUtf8(hardwareName)}, kPieceBytes),
                           texts_.text(kSection, "IDS_MANAGE_TOOL", kPieceBytes)});
}

void TrayMenu::fill(QMenu& menu, const TokenBinding& api) const {
    // Left empty here; the refresh at the end sets it, so the open label is composed in one place
    // only.
    QAction* open = menu.addAction(QString());
    open->setData(kShowCommand);
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    menu.setDefaultAction(open);
    menu.addAction(refreshLabel_)->setData(kRefreshCommand);
    QAction* autostart = menu.addAction(autostartLabel_);
    autostart->setData(kAutostartCommand);
    autostart->setCheckable(true);
    menu.addSeparator();
    menu.addAction(exitLabel_)->setData(kExitCommand);
    refresh(menu, api);
}

void TrayMenu::refresh(QMenu& menu, const TokenBinding& api) const {
    for (QAction* action : menu.actions()) {
        // Actions are matched by command, not by position, so the order fill uses can change
        // without touching this.
        if (commandOf(action) == kShowCommand) {
            action->setText(openLabel(api));
        } else if (commandOf(action) == kAutostartCommand) {
            action->setChecked(autostart_.isEnabled());
        }
    }
}

int TrayMenu::commandOf(const QAction* action) {
    // A null action, or one whose data holds no number, gives 0, which none of the commands uses.
    return action ? action->data().toInt() : 0;
}

void TrayMenu::toggleAutostart() const {
    // Toggles from what Autostart reports now, not from the check item's state.
    autostart_.setEnabled(!autostart_.isEnabled());
}
