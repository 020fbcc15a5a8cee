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
#include "browser/browsercontrol.h"
#include "ini/cprofile.h"
#include "ini/privateprofile.h"
#include "platform/ownwindowcloser.h"
#include "platform/trayregistration.h"
#include "platform/windowplacement.h"
#include "platform/x11windows.h"
#include "support/certnotice.h"
#include "support/logging.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cpylondoc.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {
// How long the exit waits for token work in progress (SIGTERM must end the
// tool within a few seconds).
constexpr std::chrono::milliseconds kTokenWorkExitBound{2000};
}  // namespace

using namespace frame_events;

namespace {
constexpr const char* kSection = "MainFrm";
constexpr std::size_t kNoticeBytes = 256;
// A zero period from the library would spin the GUI thread.
constexpr uint32_t kShortestPinPromptMs = 10;
// The longest the desktop's tray watcher may take to answer a question.
constexpr int kTrayQuestionMs = 1000;
// Whether it took our icons is asked without blocking anything, so a busy
// watcher gets longer before its silence counts as a refusal.
constexpr int kTrayRegistrationMs = 3000;
}  // namespace

CMainFrame::CMainFrame(AppContext& context, CPylonDoc& doc, QWidget* parent)
    : QMainWindow(parent, Qt::Tool),
      ctx_(context),
      doc_(doc),
      trayMenu_(context.texts),
      keyboardInside_(!pylon::canPlaceWindows()) {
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
    if (!trayAvailable()) {
        becomeWindowWithoutTray();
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
    // A watcher may answer that a host is there and still refuse the items.
    registration_ = new pylon::TrayRegistration(kTrayRegistrationMs, this);
    connect(tray_, &TrayIcons::iconShown, this, [this] {
        if (trayKind_ != pylon::TrayKind::XEmbed) {
            registration_->check();
        }
    });
    connect(registration_, &pylon::TrayRegistration::accepted, this, [this] {
        if (!trayAvailable()) {
            adoptTray(pylon::TrayKind::StatusNotifier);
        }
    });
    connect(registration_, &pylon::TrayRegistration::refused, this, &CMainFrame::dropTray);
    if (trayAvailable()) {
        tray_->dock();
    }
    auto* arrivals = new pylon::TrayArrivals(kTrayQuestionMs, trayAtStart_.watcher, this);
    connect(arrivals, &pylon::TrayArrivals::trayAppeared, this, &CMainFrame::onTrayAppeared);
    notices_ = new CMsnWnd(ctx_, this);
    // A Wayland client cannot put its popup above the tray: the desktop shows
    // the notices there. On X11 the popup, unless the INI asks otherwise.
    if (!pylon::canPlaceWindows() ||
        pylon::ini::readProfileInt(CProfile().ConfigPath(), QStringLiteral("Notices"),
                                   QStringLiteral("DesktopNotifications"), 0) == 1) {
        desktopNotices_ = new pylon::DesktopNotices(
            QDBusConnection::sessionBus(), ctx_.values.WindowTitle, notices_->heading(),
            [this](const QString& text) {
                if (!windowDestroyed_) {
                    showPopup(text);
                }
            },
            this);
        connect(desktopNotices_, &pylon::DesktopNotices::openRequested, this,
                &CMainFrame::showWindow);
    }
    certNotices_ = new CertNoticeFlow(
        ctx_, this, pylon::readTimeServer(CProfile().ConfigPath()),
        [this](const QByteArray& reader, const QString& text) {
            if (!windowDestroyed_) {
                presentNotice(reader, pylon::NoticeKind::Certificate, text);
            }
        },
        this);

    view_ = new CPylonView(ctx_, this);
    setCentralWidget(view_);
    if (keyboardInside_) {
        auto* dock = new QDockWidget(this);
        dock->setObjectName(QStringLiteral("keyboardDock"));
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        dock->setTitleBarWidget(new QWidget(dock));
        keyboardHost_ = new QWidget(dock);
        auto* layout = new QHBoxLayout(keyboardHost_);
        layout->setAlignment(Qt::AlignHCenter);
        dock->setWidget(keyboardHost_);
        addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->hide();
        keyboardDock_ = dock;
        keyboardHost_->installEventFilter(this);
        ctx_.keyboard.EmbedHost = keyboardHost_;
    }

    // Read on first need, by the frame or by the worker before a registration.
    auto browserChoice = std::make_shared<pylon::BrowserChoice>(CProfile().ConfigPath());
    eventOptions_.beforeRegistration = [browserChoice] { browserChoice->prepareForRegistration(); };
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
    const QString pinPromptTitle = ctx_.texts.text(kSection, "IDSTR_UIPIN_TITLE");
    const int pinPromptPeriod = int(std::max(pinPromptMs, kShortestPinPromptMs));
    if (pylon::x11DisplayName().isEmpty()) {
        ownPinPromptCloser_ =
            std::make_unique<pylon::OwnWindowCloser>(pinPromptTitle, pinPromptPeriod);
    } else {
        pinPromptCloser_ =
            std::make_unique<pylon::X11WindowCloser>(pinPromptTitle.toUtf8(), pinPromptPeriod);
    }
    pylon::BrowserControl::Hooks hooks;
    hooks.refusedAsRoot = [this] {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "PY_BROWSER_ROOT"),
                        pylon::BoxIcon::Warning);
    };
    hooks.browserClosed = [this] { showBrowserClosedPrompt(); };
    browser_ = new pylon::BrowserControl(ctx_.api, events_->readerList(), eventOptions_.urlSetPath,
                                         std::move(browserChoice), std::move(hooks), this);
    browser_->tokensChanged();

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
        baseSize_ = size();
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
    if (!trayAvailable()) {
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

void CMainFrame::handleFrameEvent(const FrameEvent& event) {
    switch (event.type()) {
        case WM_SHOW_NOTICE:
            OnShowNotice(event.param(), event.reader(), event.text());
            break;
        case WM_DEVICE_CHANGED:
            OnDeviceChanged();
            break;
        case WM_URL_ACTION:
            if (!browser_) {
                break;  // not created
            }
            if (event.param() == kOpenUrlList) {
                browser_->openList();
            } else if (event.param() == kCloseListedWindows) {
                browser_->closeListedPages();
            } else if (event.param() == kForgetSession) {
                browser_->forgetSession();
            }
            break;
        case WM_CERT_REQUEST:
            if (event.param() == 1 && browser_) {
                browser_->openRequestAddress();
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
            if (view_) {
                view_->endFirstChoice();
            }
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
    presentNotice(
        reader, kind == kNoticeInserted ? pylon::NoticeKind::Inserted : pylon::NoticeKind::Removed,
        text);
    return 0;
}

void CMainFrame::presentNotice(const QByteArray& reader, pylon::NoticeKind kind,
                               const QString& text) {
    if (desktopNotices_) {
        desktopNotices_->show(reader, kind, text);
    } else {
        showPopup(text);
    }
}

void CMainFrame::showPopup(const QString& text) {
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
    if (browser_) {
        browser_->tokensChanged();
    }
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
    // The context menu is the icons' own (a right click shows it). A D-Bus
    // host sends no double click: its Activate (a click on Plasma, a double
    // click with GNOME's extension) arrives as a trigger.
    if (reason == QSystemTrayIcon::DoubleClick ||
        (reason == QSystemTrayIcon::Trigger && trayKind_ == pylon::TrayKind::StatusNotifier)) {
        showFrame();
    }
}

void CMainFrame::onTaskbarCreated() {
    // The hide notification the frame posted to itself changes nothing for a
    // top-level window; what counts is the restored icon.
    tray_->add(TrayIconState::kRestoredIcon);
}

void CMainFrame::onTrayAppeared(pylon::TrayKind kind) {
    if (windowDestroyed_ || !tray_) {
        return;
    }
    if (!trayAvailable()) {
        if (kind == pylon::TrayKind::XEmbed) {
            adoptTray(kind);
        } else {
            // The icons go up; the window goes once the watcher has taken them.
            qCInfo(pylon::lcTray) << "a StatusNotifierWatcher appeared; the icons go there";
            tray_->dock();
        }
    }
    onTaskbarCreated();
}

void CMainFrame::adoptTray(pylon::TrayKind kind) {
    qCInfo(pylon::lcTray) << "a tray took the icons";
    trayKind_ = kind;
    qApp->removeEventFilter(this);
    tray_->dock();
    if (!userUsedWindow_) {
        hideToTray();
    }
}

void CMainFrame::dropTray() {
    if (windowDestroyed_ || trayKind_ != pylon::TrayKind::StatusNotifier) {
        return;
    }
    qCWarning(pylon::lcTray) << "running without a tray; the window stays up";
    trayKind_ = pylon::TrayKind::None;
    becomeWindowWithoutTray();
    showFrame();
}

void CMainFrame::becomeWindowWithoutTray() {
    // Nothing in the tray leads back to a tool window without a taskbar
    // button, so the window is an ordinary one (closing it ends the tool).
    setWindowFlag(Qt::Tool, false);
    // Whether the user works in it decides what a later tray does.
    qApp->installEventFilter(this);
}

void CMainFrame::fitKeyboardDock() {
    if (!keyboardHost_) {
        return;
    }
    const bool shown = keyboardHost_->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    keyboardDock_->setVisible(shown);
    if (!baseSize_.isValid()) {
        return;
    }
    QSize size = baseSize_;
    if (shown) {
        const QSize keyboard = keyboardDock_->sizeHint();
        size = QSize(std::max(size.width(), keyboard.width()), size.height() + keyboard.height());
    }
    setFixedSize(size);
}

void CMainFrame::showWindow() {
    userUsedWindow_ = true;
    showFrame();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == keyboardHost_ &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        // Once the keyboard is in its layout, or gone.
        QTimer::singleShot(0, this, &CMainFrame::fitKeyboardDock);
    }
    if (!userUsedWindow_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this) {
            userUsedWindow_ = true;
            qApp->removeEventFilter(this);
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    // A window that began without a tray had a taskbar button; the tray
    // leads to it now.
    if (!(windowFlags() & Qt::Tool)) {
        setWindowFlag(Qt::Tool, true);
    }
    ctx_.keyboard.close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (windowDestroyed_) {
        return;
    }
    if (trayAvailable()) {
        hideToTray();
    } else {
        // Hiding would leave a process nobody can reach.
        OnExit();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (trayAvailable() && event->type() == QEvent::WindowStateChange && isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hideToTray();
    }
}

void CMainFrame::showBrowserClosedPrompt() {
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
}

void CMainFrame::destroyWindow() {
    if (windowDestroyed_) {
        return;
    }
    windowDestroyed_ = true;
    // Callbacks first: nothing may reach the caches or this window after.
    if (events_ && !events_->shutdown(kTokenWorkExitBound)) {
        // A registration stuck in the command library (a huge or blocking
        // database): unloading would pull the code from under it, waiting
        // could take minutes. End here; the next start withdraws what the
        // record holds, as after a crash.
        qCWarning(pylon::lcToken,
                  "token work still running %lld ms after the exit began; ending "
                  "without withdrawing (the next start does)",
                  static_cast<long long>(kTokenWorkExitBound.count()));
        std::fflush(nullptr);
        std::_Exit(0);
    }
    pinPromptCloser_.reset();
    ownPinPromptCloser_.reset();
    if (browser_) {
        browser_->stopWatching();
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
