#pragma once

#include <QString>

class QAction;
class QMenu;
class TokenBinding;
namespace pylon {
class TextSource;
}

// The tray's context menu: open (default, bold), refresh, a separator, exit.
class TrayMenu {
public:
    static constexpr int kShowCommand = 32775;
    static constexpr int kRefreshCommand = 32776;
    static constexpr int kExitCommand = 32777;
    static constexpr int kPieceBytes = 200;
    static constexpr int kHardwareNameBytes = 512;

    // Looks the fixed labels up once; the open label is composed each time.
    explicit TrayMenu(const pylon::TextSource& texts);

    // Fills an empty menu; each action carries its command in data().
    void fill(QMenu& menu, const TokenBinding& api) const;
    static int commandOf(const QAction* action);
    // The exit label, also used by the window's menu when there is no tray.
    const QString& exitLabel() const { return exitLabel_; }

private:
    const pylon::TextSource& texts_;
    QString refreshLabel_;
    QString exitLabel_;
};
