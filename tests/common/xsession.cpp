/*
 * Starts a private Xvfb, learning a free display number through -displayfd, and optionally trayer
 * as tray host; the destructor stops the tray first, then the server. display_ is set only once
 * Xvfb has reported its number, and isUp() means exactly that. Every external tool (trayer,
 * xdotool, xwininfo, xclip, ImageMagick's import) runs with environment(), so it talks to this
 * server and not the caller's. visibleDialogsOf() and clearClipboard() instead open a short-lived
 * xcb Connection of their own, and the tray wait uses Xlib directly.
 */
#include "xsession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Trayer maps its panel before it claims the tray selection; a client that
// looks in between finds no tray, so wait for the selection's owner.
bool waitForTraySelection(const QString& display, int timeoutMs) {
    // Kept in a named array so constData() stays valid for XOpenDisplay.
    const QByteArray name = display.toLocal8Bit();
    // Started before the display is opened, so the connect time counts against timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    Display* dpy = XOpenDisplay(name.constData());
    if (dpy == nullptr) {
        return false;
    }
    // Screen 0 gives "_NET_SYSTEM_TRAY_S0". XInternAtom with False creates the atom if missing, so
    // the owner query always has an atom to ask about.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    const Atom atom = XInternAtom(dpy, selection.c_str(), False);
    bool owned = false;
    // The owner is looked at before the deadline, so the result of the last look is what is
    // returned, even with timeoutMs 0.
    while (!(owned = XGetSelectionOwner(dpy, atom) != None) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    XCloseDisplay(dpy);
    return owned;
}

// xcb replies are malloc'ed; errors come back as values, so a window that
// goes away while it is looked at is no harm.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply (an X error) gives an empty pointer, which the callers test before use.
template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// A connection of its own for one look at the server.
class Connection {
public:
    // xcb_connect writes the screen number of the display string into screen_; this relies on
    // screen_ being declared, and so initialised, before c_.
    explicit Connection(const QString& display)
        : c_(xcb_connect(display.toLocal8Bit().constData(), &screen_)) {}
    // xcb_connect returns a connection object even when it failed, which must still be
    // disconnected; isUp() tells the two apart.
    ~Connection() { xcb_disconnect(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isUp() const { return xcb_connection_has_error(c_) == 0; }
    xcb_connection_t* get() const { return c_; }
    // Steps the roots iterator to screen_, stopping at the last screen the server has; ":1" gives
    // screen 0 and the first root.
    xcb_window_t root() const {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_ && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        return it.data->root;
    }
    // only_if_exists 0 creates the atom when missing, so NONE comes back only when the reply
    // itself failed.
    xcb_atom_t atom(const char* name) const {
        const auto r = reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // The 32-bit values of a window's property (CARDINAL, ATOM lists).
    std::vector<uint32_t> values(xcb_window_t window, xcb_atom_t property) const {
        // Asks for at most 64 32-bit units, so longer properties are cut to their first 64 values.
        const auto r = reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr));
        // Properties of another format (8 or 16 bits) or none at all give an empty list.
        if (!r || r->format != 32) {
            return {};
        }
        const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        // The value length is in bytes here: a one-CARDINAL _NET_WM_PID is 4 bytes, so one value.
        return {first, first + xcb_get_property_value_length(r.get()) / 4};
    }

private:
    // Must stay declared before c_, or its default initialiser would overwrite what xcb_connect
    // wrote.
    int screen_ = 0;
    xcb_connection_t* c_;
};

// terminate, then kill after 3 s; the pointer is reset in every case, so a null or finished
// process just ends up null.
void stop(std::unique_ptr<QProcess>& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

}  // namespace

// Without Xvfb only why_ is set; display_ stays empty and isUp() is false.
XSession::XSession(bool withTray) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        why_ = QStringLiteral("Xvfb is not installed");
        return;
    }
    xvfb_ = std::make_unique<QProcess>();
    // -displayfd picks a free display and reports its number on stdout.
    xvfb_->start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24")});
    QDeadlineTimer deadline(15000);
    QByteArray number;
    // Reads until a newline arrives, the server exits or 15 s pass; output "1\n" later gives
    // display ":1".
    while (!number.contains('\n') && !deadline.hasExpired() &&
           xvfb_->state() != QProcess::NotRunning) {
        xvfb_->waitForReadyRead(200);
        number += xvfb_->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        why_ = QStringLiteral("Xvfb did not report a display");
        // The half-started server is stopped so nothing outlives a failed session.
        stop(xvfb_);
        return;
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (withTray) {
        // Its result is ignored: a tray that does not come up leaves the session up without one.
        startTray();
    }
}

bool XSession::startTray() {
    // Refuses without a server, with a tray already started, or when trayer is not installed.
    if (!isUp() || tray_ || QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        return false;
    }
    tray_ = std::make_unique<QProcess>();
    tray_->setProcessEnvironment(environment());
    tray_->start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24")});
    // Its result is not checked; the selection wait below decides.
    tray_->waitForStarted(5000);
    // The tray host must own the selection before a client asks for it.
    return waitForTraySelection(display_, 10000);
}

bool XSession::trayIconDocked() const {
    // A docked icon is a named client window embedded below the tray host's
    // panel: three levels down in xwininfo's tree.
    const QList<QByteArray> lines =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
            .toUtf8()
            .split('\n');
    // Any line indented by at least those eleven spaces counts, so deeper windows pass too, as
    // long as the trimmed line begins with a window id and has a name.
    return std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) {
        return line.startsWith("           ") && line.trimmed().startsWith("0x") &&
               !line.contains("has no name");
    });
}

// The tray goes first, while its X server is still there to disconnect from.
XSession::~XSession() {
    stop(tray_);
    stop(xvfb_);
}

// 0 also before Xvfb reported a display, even though its process may exist.
qint64 XSession::serverPid() const {
    return xvfb_ && isUp() ? xvfb_->processId() : 0;
}

QProcessEnvironment XSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A desktop's runtime directory would hold the instance lock of the
    // user's own pylon; without it each test's TMPDIR holds its own.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env;
}

// A timeout and an empty output both give an empty string; the exit code is not looked at.
QString XSession::run(const QString& program, const QStringList& args, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The Connection is made before isUp() is checked, and each call opens its own.
QStringList XSession::visibleDialogsOf(qint64 pid) const {
    QStringList found;
    const Connection c(display_);
    if (!isUp() || !c.isUp()) {
        return found;
    }
    const xcb_atom_t pidAtom = c.atom("_NET_WM_PID");
    const xcb_atom_t typeAtom = c.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = c.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const auto tree =
        reply(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (!tree) {
        return found;
    }
    // Without a window manager top-level windows stay children of the root.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Only direct children of the root are looked at.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        const auto attributes = reply(xcb_get_window_attributes_reply(
            c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
        // _NET_WM_PID must be exactly one value equal to pid truncated to 32 bits; unmapped
        // windows and other processes are skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            c.values(window, pidAtom) != std::vector<uint32_t>{uint32_t(pid)}) {
            continue;
        }
        const std::vector<uint32_t> types = c.values(window, typeAtom);
        // Any entry of the type list may be the dialog type. The id is written in decimal: window
        // 0x1a00005 gives "27262981", a form xdotool accepts.
        if (std::find(types.begin(), types.end(), dialog) != types.end()) {
            found << QString::number(window);
        }
    }
    return found;
}

bool XSession::focusWindow(const QString& windowId) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    // --sync waits until the focus is there, forever if it never comes.
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
    // Bounds the --sync wait to 5 s; only a normal exit with code 0 counts as focused.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void XSession::pressKeys(const QStringList& keys) const {
    // Each key is one argument after "key": {"ctrl+a", "ctrl+c"} runs xdotool key ctrl+a ctrl+c.
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
}

QString XSession::clipboardText() const {
    // 2 s bound; when nobody owns the clipboard xclip prints nothing, which gives the empty
    // string.
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QStringLiteral("UTF8_STRING")},
               2000);
}

void XSession::clearClipboard() const {
    const Connection c(display_);
    if (!isUp() || !c.isUp()) {
        return;
    }
    // Setting the owner to None drops whatever client held the clipboard.
    xcb_set_selection_owner(c.get(), XCB_NONE, c.atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // A round trip: the server has done it before the connection closes.
    reply(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

QStringList XSession::copyFieldTexts(const QString& windowId, int stops) const {
    QStringList texts;
    // Its result is ignored; keys then go to whatever holds the focus.
    focusWindow(windowId);
    for (int i = 0; i < stops; ++i) {
        pressKeys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
        // The copy is the tool's to make after the keys reach it.
        QThread::msleep(150);
        const QString text = clipboardText();
        // Empty reads are skipped, so the list can be shorter than stops.
        if (!text.isEmpty()) {
            texts << text;
        }
        pressKeys({QStringLiteral("Tab")});
    }
    return texts;
}

QStringList XSession::findWindows(const QString& namePattern, bool onlyVisible) const {
    QStringList args{QStringLiteral("search")};
    if (onlyVisible) {
        args << QStringLiteral("--onlyvisible");
    }
    args << QStringLiteral("--name") << namePattern;
    // One id per line; SkipEmptyParts drops the final newline, so "123\n456\n" gives two ids and
    // no match gives none.
    return run(QStringLiteral("xdotool"), args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool XSession::waitForWindow(const QString& namePattern, bool onlyVisible, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    // The deadline is checked before the first look, so timeoutMs 0 returns false without
    // searching.
    while (!deadline.hasExpired()) {
        if (!findWindows(namePattern, onlyVisible).isEmpty()) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool XSession::waitForNoVisibleWindow(const QString& namePattern, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    // Searches before the deadline is checked, so a name already gone returns true at once.
    while (!findWindows(namePattern, true).isEmpty()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

bool XSession::screenshot(const QString& pngPath) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), pngPath});
    // True only when import finished within 15 s with exit code 0.
    return p.waitForFinished(15000) && p.exitCode() == 0;
}
