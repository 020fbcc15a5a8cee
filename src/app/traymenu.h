#pragma once

#include "platform/autostart.h"

#include <QString>

class QAction;
class QMenu;
class TokenBinding;
namespace pylon {
class TextSource;
}

// The tray's context menu: open (default, bold), refresh, start at login (a
// check item), a separator, exit.
class TrayMenu {
public:
    static constexpr int kShowCommand = 32775;
    static constexpr int kRefreshCommand = 32776;
    static constexpr int kExitCommand = 32777;
    static constexpr int kAutostartCommand = 32778;
    static constexpr int kPieceBytes = 200;
    static constexpr int kHardwareNameBytes = 512;

    // Looks the fixed labels up once; the open label is composed each time.
    explicit TrayMenu(const pylon::TextSource& texts);
    // autostart decides the check item and is what it switches.
    TrayMenu(const pylon::TextSource& texts, pylon::Autostart autostart);

    // Fills an empty menu; each action carries its command in data().
    void fill(QMenu& menu, const TokenBinding& api) const;
    // Brings a filled menu's changing parts up to date (the open label, the
    // check item) in place: a D-Bus menu host knows the entries by identity.
    void refresh(QMenu& menu, const TokenBinding& api) const;
    static int commandOf(const QAction* action);
    // The exit label, also used by the window's menu when there is no tray.
    const QString& exitLabel() const { return exitLabel_; }
    // The check item's command: turns starting at login on or off.
    void toggleAutostart() const;

private:
    QString openLabel(const TokenBinding& api) const;

    const pylon::TextSource& texts_;
    QString refreshLabel_;
    QString exitLabel_;
    QString autostartLabel_;
    pylon::Autostart autostart_;
};
