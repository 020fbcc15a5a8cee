#include "cmainframe.h"

#include "app/appicon.h"
#include "app/caboutdlg.h"
#include "app/certnoticeflow.h"
#include "app/cmsnwnd.h"
#include "app/cpylonview.h"
#include "app/frameevents.h"
#include "app/noticepopup.h"
#include "app/pinchangetip.h"
#include "app/trayicons.h"
#include "browser/browserlink.h"
#include "browser/browserprocesses.h"
#include "browser/browserprocesswatch.h"
#include "browser/browserthread.h"
#include "browser/chromiumbrowser.h"
#include "ini/cprofile.h"
#include "platform/x11windows.h"
#include "support/certnotice.h"
#include "support/logging.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cpylondoc.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

using namespace frame_events;

namespace {
constexpr const char* kSection = "MainFrm";
constexpr std::size_t kNoticeBytes = 256;
// A zero period from the library would spin the GUI thread.
constexpr uint32_t kShortestPinPromptMs = 10;
}  // namespace

CMainFrame::CMainFrame(AppContext& context, CPylonDoc& doc, QWidget* parent)
    : QMainWindow(parent, Qt::Tool),
      ctx_(context),
      doc_(doc),
      trayMenu_(context.texts),
      trayAvailable_(QSystemTrayIcon::isSystemTrayAvailable()) {
    eventOptions_.urlSetPath = pylon::UrlSetPath();
}

CMainFrame::~CMainFrame() {
    destroyWindow();
    if (tray_) {
        tray_->remove(TrayIconState::kDeviceIcon);
    }
    if (events_) {
        events_->readerList().clear();
    }
}

void CMainFrame::setDeviceEventOptions(pylon::DeviceEvents::Options options) {
    eventOptions_ = std::move(options);
}

bool CMainFrame::create() {
    if (ctx_.api.PYCreateCachedPin() != PY_OK || ctx_.api.PYCreateCachedCSP() != PY_OK) {
        return false;
    }
    if (!trayAvailable_) {
        // Nothing in the tray leads back to a tool window without a taskbar
        // button, so the window is an ordinary one.
        setWindowFlag(Qt::Tool, false);
    }
    setWindowIcon(pylon::appIcon());
    setWindowTitle(doc_.title());
    tray_ = new TrayIcons(pylon::appIcon(), ctx_.values.WindowTitle, this);
    connect(tray_, &TrayIcons::activated, this, &CMainFrame::onTrayActivated);
    // The icons carry the menu: an XEmbed tray pops it up on the right
    // button, and a StatusNotifierItem exports it over com.canonical.dbusmenu,
    // where the host shows it itself (on Wayland the tool could not place a
    // popup of its own at the icon).
    trayContextMenu_ = new QMenu(this);
    fillTrayMenu(*trayContextMenu_);
    for (QAction* action : trayContextMenu_->actions()) {
        connect(action, &QAction::triggered, this,
                [this, action] { runTrayCommand(TrayMenu::commandOf(action)); });
    }
    connect(trayContextMenu_, &QMenu::aboutToShow, this,
            [this] { trayMenu_.refresh(*trayContextMenu_, ctx_.api); });
    tray_->setContextMenu(trayContextMenu_);
    notices_ = new CMsnWnd(ctx_, this);
    certNotices_ = new CertNoticeFlow(
        ctx_, this, pylon::readTimeServer(CProfile().ConfigPath()),
        [this](const QString& text) {
            if (!windowDestroyed_) {
                presentNotice(text);
            }
        },
        this);

    view_ = new CPylonView(ctx_, this);
    setCentralWidget(view_);

    // The device callbacks post here; the events own what they carry.
    events_ = pylon::DeviceEvents::create(
        ctx_.api,
        [this](std::unique_ptr<FrameEvent> event) {
            QCoreApplication::postEvent(this, event.release());
        },
        eventOptions_);
    // The refresh button's re-registration waits on the token library: it
    // runs on the worker, behind whatever token work came before it.
    view_->setRefreshAllWork([this](const QStringList& readers) {
        QList<QByteArray> names;
        for (const QString& reader : readers) {
            names << reader.toUtf8();
        }
        events_->refreshAll(names);
    });
    view_->setReaderSource([this] {
        QStringList names;
        for (const QByteArray& name : events_->readerList().names()) {
            names << QString::fromUtf8(name);
        }
        return names;
    });
    // Tokens already present take their settling waits off the GUI thread,
    // so the window and the tray are up at once.
    events_->startEnumeration();

    uint32_t pinPromptMs = 0;
    ctx_.api.QRGetVerifyPINTime(&pinPromptMs);
    pinPromptCloser_ = std::make_unique<pylon::X11WindowCloser>(
        ctx_.texts.text(kSection, "IDSTR_UIPIN_TITLE").toUtf8(),
        int(std::max(pinPromptMs, kShortestPinPromptMs)));
    browserWatch_ = new pylon::BrowserProcessWatch(
        pylon::BrowserExecutableNames(browserSettings().program),
        [this] { OnBrowserCountChanged(); }, this);
    UpdateBrowserWatch();

    // The tray icon first: the menu bar and the sheet wait until the window
    // is opened.
    view_->OnInitialUpdate(CPylonView::SheetBuild::WhenShown);
    return true;
}

void CMainFrame::setVisible(bool visible) {
    if (visible && view_ && !view_->sheet()) {
        // The menu bar first: the frame's size includes it.
        relabelMainMenu();
        view_->ensureSheet();
        // The frame keeps the size the view gave it.
        setFixedSize(size());
    }
    QMainWindow::setVisible(visible);
}

void CMainFrame::relabelMainMenu() {
    QMenu* menu = menuBar()->addMenu(ctx_.texts.text(kSection, "IDS_MAINFRM_MENU_0"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QAction* about = menu->addAction(ctx_.texts.text(kSection, "IDS_MAINFRM_MENU_SUB_0"));
    about->setData(kAboutCommand);
    connect(about, &QAction::triggered, this, [this] {
        CAboutDlg dialog(ctx_, this);
        dialog.exec();
    });
    if (!trayAvailable_) {
        menu->addSeparator();
        QAction* exit = menu->addAction(trayMenu_.exitLabel());
        exit->setData(TrayMenu::kExitCommand);
        connect(exit, &QAction::triggered, this,
                [this] { runTrayCommand(TrayMenu::kExitCommand); });
    }
}

int CMainFrame::HandleDeviceArrival(const QByteArray& reader) {
    return events_ ? events_->HandleDeviceArrival(reader) : -1;
}

int CMainFrame::HandleDeviceRemoval(const QByteArray& reader) {
    return events_ ? events_->HandleDeviceRemoval(reader) : -1;
}

bool CMainFrame::event(QEvent* event) {
    switch (event->type()) {
        case WM_SHOW_NOTICE:
        case WM_DEVICE_CHANGED:
        case WM_URL_ACTION:
        case WM_CERT_REQUEST:
        case WM_TRAY_ICON_CHANGE:
        case WM_SET_READER:
            if (!windowDestroyed_) {
                handleFrameEvent(static_cast<const FrameEvent&>(*event));
            }
            return true;
        default:
            return QMainWindow::event(event);
    }
}

const pylon::BrowserSettings& CMainFrame::browserSettings() {
    if (!browserSettings_) {
        browserSettings_ = pylon::BrowserSettings::fromIni(CProfile().ConfigPath());
    }
    return *browserSettings_;
}

void CMainFrame::useBrowser(std::function<void(pylon::Browser&)> job, bool opens) {
    if (opens && !rootRefusalShown_ && browserSettings().refusedAsRoot(::geteuid())) {
        // Said once a run; the sandbox stays the user's decision.
        rootRefusalShown_ = true;
        qCWarning(pylon::lcBrowser) << "running as root: Chromium will refuse to start without "
                                       "--no-sandbox in [Browser] Arguments";
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "PY_BROWSER_ROOT"),
                        pylon::BoxIcon::Warning);
    }
    if (!browserThread_) {
        browserThread_ = std::make_unique<pylon::BrowserThread>(
            [settings = browserSettings()] { return pylon::makeBrowser(settings); });
    }
    browserThread_->post(std::move(job));
}

void CMainFrame::handleFrameEvent(const FrameEvent& event) {
    switch (event.type()) {
        case WM_SHOW_NOTICE:
            OnShowNotice(event.param(), event.reader(), event.text());
            break;
        case WM_DEVICE_CHANGED:
            OnDeviceChanged();
            break;
        case WM_URL_ACTION:
            if (event.param() == kOpenUrlList) {
                useBrowser([path = eventOptions_.urlSetPath](
                               pylon::Browser& browser) { pylon::OpenUrlList(path, browser); },
                           true);
            } else if (event.param() == kCloseListedWindows) {
                useBrowser(
                    [path = eventOptions_.urlSetPath](pylon::Browser& browser) {
                        pylon::CloseListedBrowserWindows(path, browser);
                    },
                    false);
            }
            break;
        case WM_CERT_REQUEST:
            if (event.param() == 1) {
                useBrowser(
                    [path = eventOptions_.urlSetPath](pylon::Browser& browser) {
                        pylon::OpenRequestAddress(path, browser);
                    },
                    true);
            }
            break;
        case WM_TRAY_ICON_CHANGE:
            if (event.add()) {
                tray_->add(event.param());
            } else {
                tray_->remove(event.param());
            }
            break;
        case WM_SET_READER:
            setReaderName(event.reader());
            break;
        default:
            break;
    }
}

void CMainFrame::setReaderName(const QByteArray& reader) {
    // A name that does not fit is refused rather than cut: a cut name would
    // name no token at all, so the previous one stays chosen.
    if (reader.size() < CurrentToken::kReaderNameBytes) {
        ctx_.token.ReaderName = QString::fromUtf8(reader);
    }
}

int CMainFrame::OnShowNotice(int kind, const QByteArray& reader, const QByteArray& report) {
    if (!notices_) {
        return -1;
    }
    QString text;
    if (kind == kNoticeInserted || kind == kNoticeRemoved) {
        // A certificate notice still waiting describes a token no longer in.
        certNotices_->drop(reader);
    }
    switch (kind) {
        case kNoticeInserted:
            text =
                pylon::compose("%s %s %s %s",
                               {QString::fromUtf8(reader), ctx_.texts.text(kSection, "IDS_WITHIN"),
                                ctx_.values.DeviceName, ctx_.texts.text(kSection, "IDS_INSERTED")},
                               kNoticeBytes);
            break;
        case kNoticeRemoved:
            text = pylon::compose(
                "%s %s", {ctx_.values.DeviceName, ctx_.texts.text(kSection, "IDS_REMOVED")},
                kNoticeBytes);
            break;
        case kNoticeCertificate: {
            if (report.isEmpty()) {
                return 0;
            }
            // Shown once the current time is known.
            certNotices_->start(reader, report);
            return 0;
        }
        default:
            return -1;
    }
    presentNotice(text);
    return 0;
}

void CMainFrame::presentNotice(const QString& text) {
    notices_->ShowNotice(text);
    if (NoticePopup* popup = notices_->window()) {
        popup->show();
        popup->repaint();
    }
}

void CMainFrame::OnDeviceChanged() {
    if (view_) {
        view_->Refresh();
    }
    CheckPinChangeTip(ctx_.token.ReaderName.toUtf8());
    UpdateBrowserWatch();
}

PYRESULT CMainFrame::CheckPinChangeTip(const QByteArray& reader) {
    const pylon::PinChangeTip tip =
        pylon::CheckPinChangeTip(ctx_.api, ctx_.texts, ctx_.boxes, ctx_.token, reader);
    if (tip.reminded && !windowDestroyed_) {
        showFrame();
        if (view_) {
            view_->SelectPinPage();
        }
    }
    return tip.result;
}

void CMainFrame::fillTrayMenu(QMenu& menu) const {
    trayMenu_.fill(menu, ctx_.api);
}

void CMainFrame::runTrayCommand(int command) {
    switch (command) {
        case TrayMenu::kShowCommand:
            showFrame();
            break;
        case TrayMenu::kRefreshCommand:
            // Posted, as the command reaches the view after the menu has closed.
            if (view_) {
                QTimer::singleShot(0, view_, &CPylonView::OnRefreshAll);
            }
            break;
        case TrayMenu::kExitCommand:
            OnExit();
            break;
        case TrayMenu::kAutostartCommand:
            trayMenu_.toggleAutostart();
            break;
        default:
            break;
    }
}

void CMainFrame::onTrayActivated(int, QSystemTrayIcon::ActivationReason reason) {
    // The context menu is the icons' own (a right click shows it).
    if (reason == QSystemTrayIcon::DoubleClick) {
        showFrame();
    }
}

void CMainFrame::onTaskbarCreated() {
    // The hide notification the frame posted to itself changes nothing for a
    // top-level window; what counts is the restored icon.
    tray_->add(TrayIconState::kRestoredIcon);
}

bool CMainFrame::OnExit() {
    const QString question = pylon::compose(
        "%s %s", {ctx_.texts.text(kSection, "IDS_CONFIRM_EXIT"), ctx_.values.DeviceName});
    const pylon::BoxAnswer answer =
        ctx_.boxes.show(this, question, pylon::BoxIcon::Question, pylon::BoxButtons::YesNo);
    if (answer != pylon::BoxAnswer::Yes) {
        return false;
    }
    destroyWindow();
    QCoreApplication::quit();
    return true;
}

void CMainFrame::exitWithoutAsking() {
    destroyWindow();
    QCoreApplication::quit();
}

void CMainFrame::showFrame() {
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::hideToTray() {
    hide();
    ctx_.keyboard.close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (windowDestroyed_) {
        return;
    }
    if (trayAvailable_) {
        hideToTray();
    } else {
        // Hiding would leave a process nobody can reach.
        OnExit();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (trayAvailable_ && event->type() == QEvent::WindowStateChange && isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hideToTray();
    }
}

// The browser watch of TIMER_BROWSER_WATCH, woken by process exits instead of
// a 10 ms timer; it runs only while a drop could show the prompt.
void CMainFrame::OnBrowserCountChanged() {
    pylon::WatchBrowserProcesses(ctx_.api, events_->readerList(), browserWatchState_,
                                 browserWatch_->count(), eventOptions_.urlSetPath, [this] {
                                     raise();
                                     activateWindow();
                                     pylon::BoxRequest prompt;
                                     prompt.owner = this;
                                     prompt.text = ctx_.texts.text(kSection, "PY_CLOSEIEWINDOW");
                                     prompt.icon = pylon::BoxIcon::Question;
                                     prompt.systemModal = true;
                                     ctx_.boxes.show(std::move(prompt));
                                     raise();
                                     activateWindow();
                                 });
    UpdateBrowserWatch();
}

void CMainFrame::UpdateBrowserWatch() {
    if (!browserWatch_ || windowDestroyed_) {
        return;
    }
    const bool wasActive = browserWatch_->isActive();
    browserWatch_->setActive(
        pylon::BrowserWatchCanHaveEffect(ctx_.api, events_->readerList(), browserWatchState_));
    if (!wasActive && browserWatch_->isActive()) {
        browserWatchState_.BrowserCountMark = browserWatch_->count();  // the baseline
    }
}

void CMainFrame::destroyWindow() {
    if (windowDestroyed_) {
        return;
    }
    windowDestroyed_ = true;
    // Callbacks first: nothing may reach the caches or this window after.
    if (events_) {
        events_->shutdown();
    }
    pinPromptCloser_.reset();
    if (browserWatch_) {
        browserWatch_->setActive(false);
    }
    if (!tray_) {
        return;  // never created: the caches were never set up
    }
    ctx_.api.PYClearAllCachedPin();
    ctx_.api.CSPUnAllIECert();
    ctx_.api.PYClearCachedCSP();
    tray_->remove(TrayIconState::kRestoredIcon);
    hide();
}
