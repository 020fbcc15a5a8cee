#pragma once

#include "app/deviceevents.h"
#include "app/traymenu.h"
#include "platform/desktopnotices.h"
#include "platform/traypresence.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

struct AppContext;
class CertNoticeFlow;
class CMsnWnd;
class CPylonDoc;
class CPylonView;
class FrameEvent;
namespace pylon {
class BrowserControl;
class OwnWindowCloser;
class X11WindowCloser;
}  // namespace pylon
class TrayIcons;
namespace pylon {
class TrayRegistration;
}

// The tool's single top-level window and the hub of token events: it hosts
// the device view, keeps the tray icons and menu, and turns what the device
// callbacks post into notices, view refreshes and the PIN-change reminder.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kAboutCommand = 57664;

    CMainFrame(AppContext& context, CPylonDoc& doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Set before create(): where URLSet.ini is and how long callbacks settle.
    void setDeviceEventOptions(pylon::DeviceEvents::Options options);
    // Set before create(): the tray found at start (none by default). Without
    // one the window's menu carries the exit command and closing the window
    // asks to end the tool, until a tray appears.
    void setTray(pylon::TrayPresence tray) {
        trayAtStart_ = tray;
        trayKind_ = tray.kind;
    }
    void setTrayAvailable(bool available) {
        setTray({available ? pylon::TrayKind::XEmbed : pylon::TrayKind::None,
                 pylon::WatcherAnswer::Absent});
    }
    bool trayAvailable() const { return trayKind_ != pylon::TrayKind::None; }
    pylon::TrayKind trayKind() const { return trayKind_; }
    // Set before create(); by default where the platform cannot place windows
    // (any but xcb and offscreen): the soft keyboard inside the window.
    void setKeyboardInside(bool inside) { keyboardInside_ = inside; }
    // Builds the frame and its view; false when the tool cannot start.
    bool create();

    // -1 for a reader name longer than 255 bytes, else 0.
    int HandleDeviceArrival(const QByteArray& reader);
    int HandleDeviceRemoval(const QByteArray& reader);
    // 0, or the code of the failed flag-file creation.
    PYRESULT CheckPinChangeTip(const QByteArray& reader);

    // The tray menu's commands and the shell's tray restart.
    void fillTrayMenu(QMenu& menu) const;
    void runTrayCommand(int command);
    void onTrayActivated(int id, QSystemTrayIcon::ActivationReason reason);
    void onTaskbarCreated();
    // A tray host appeared or came back: without a tray so far the icons
    // dock there and the window goes to the tray unless the user has used
    // it; in any case the restored icon is added.
    void onTrayAppeared(pylon::TrayKind kind);
    // The window at the user's request (a second start, --show): it counts
    // as used.
    void showWindow();
    bool userUsedWindow() const { return userUsedWindow_; }
    // Asks first; true when the tool is ending.
    bool OnExit();
    // A signal or the end of the session: the exit's shutdown calls without
    // the question, then the event loop ends.
    void exitWithoutAsking();

    CPylonView* view() const { return view_; }
    CMsnWnd* noticeWindow() const { return notices_; }
    pylon::DesktopNotices* desktopNotices() const { return desktopNotices_; }
    const TrayIcons* trayIcons() const { return tray_; }
    pylon::DeviceEvents* deviceEvents() const { return events_.get(); }
    bool exiting() const { return windowDestroyed_; }

    // Builds the view's sheet before the window first shows.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void handleFrameEvent(const FrameEvent& event);
    int OnShowNotice(int kind, const QByteArray& reader, const QByteArray& report);
    void presentNotice(const QByteArray& reader, pylon::NoticeKind kind, const QString& text);
    void showPopup(const QString& text);
    void OnDeviceChanged();
    void setReaderName(const QByteArray& reader);
    void relabelMainMenu();
    void showFrame();
    void hideToTray();
    // A tray took the icons: the window goes to it unless the user has used it.
    void adoptTray(pylon::TrayKind kind);
    // The watcher did not take the icons: the window, as without a tray.
    void dropTray();
    // The window as the way in when no tray takes the icons.
    void becomeWindowWithoutTray();
    // The window's height follows the keyboard inside it.
    void fitKeyboardDock();
    void destroyWindow();
    void showBrowserClosedPrompt();

    AppContext& ctx_;
    CPylonDoc& doc_;
    pylon::DeviceEvents::Options eventOptions_;
    std::shared_ptr<pylon::DeviceEvents> events_;
    TrayMenu trayMenu_;
    CPylonView* view_ = nullptr;
    CMsnWnd* notices_ = nullptr;  // NoticeWindow, a child of the frame
    CertNoticeFlow* certNotices_ = nullptr;
    // Where the popup cannot be placed (or the INI asks for it): the
    // desktop's notifications. A child; null for the popup.
    pylon::DesktopNotices* desktopNotices_ = nullptr;
    TrayIcons* tray_ = nullptr;
    pylon::TrayRegistration* registration_ = nullptr;  // a child
    QMenu* trayContextMenu_ = nullptr;                 // a child, the icons' menu
    // TIMER_PIN_PROMPT (1225): woken by windows appearing, not by a timer.
    std::unique_ptr<pylon::X11WindowCloser> pinPromptCloser_;
    // Without X11: only the process's own windows can be seen.
    std::unique_ptr<pylon::OwnWindowCloser> ownPinPromptCloser_;
    // Opens and closes the listed pages; TIMER_BROWSER_WATCH (1226) as a
    // process watch. A child of the frame.
    pylon::BrowserControl* browser_ = nullptr;
    bool windowDestroyed_ = false;
    pylon::TrayPresence trayAtStart_;
    pylon::TrayKind trayKind_ = pylon::TrayKind::None;
    bool userUsedWindow_ = false;
    bool keyboardInside_ = false;
    QWidget* keyboardDock_ = nullptr;  // a child, when the keyboard is inside
    QWidget* keyboardHost_ = nullptr;  // its content, the keyboard's parent
    QSize baseSize_;                   // the window's size without the keyboard
};
