#include "x11windows.h"

#include "support/logging.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pylon {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) {
            XFree(data);
        }
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

// One property of window as raw items; empty when absent.
XData readProperty(Display* display, Window window, Atom property, Atom type,
                   unsigned long* items) {
    Atom actualType = 0;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    *items = 0;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format,
                           items, &after, &data) != Success) {
        return nullptr;
    }
    XData owned(data);
    if (actualType == 0) {
        *items = 0;
        return nullptr;
    }
    return owned;
}

bool supports(Display* display, Atom feature) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    unsigned long count = 0;
    const XData data =
        readProperty(display, DefaultRootWindow(display), supported, XA_ATOM, &count);
    const auto* atoms = reinterpret_cast<const Atom*>(data.get());
    for (unsigned long i = 0; atoms && i < count; ++i) {
        if (atoms[i] == feature) {
            return true;
        }
    }
    return false;
}

}  // namespace

X11Windows X11Windows::ofApplication() {
    if (const auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        return X11Windows(x11->display());
    }
    return X11Windows(nullptr);
}

std::vector<X11Windows::WindowId> X11Windows::topLevels() const {
    std::vector<WindowId> windows;
    Display* display = display_;
    const Window root = DefaultRootWindow(display);
    // The window manager's list when there is one; a bare server (no manager
    // running) only has the root's children.
    unsigned long count = 0;
    const XData list = readProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False),
                                    XA_WINDOW, &count);
    if (list) {
        const auto* ids = reinterpret_cast<const Window*>(list.get());
        windows.assign(ids, ids + count);
        return windows;
    }
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount) != 0) {
        const XData owned(reinterpret_cast<unsigned char*>(children));
        windows.assign(children, children + childCount);
    }
    return windows;
}

QByteArray X11Windows::titleOf(WindowId window) const {
    Display* display = display_;
    unsigned long count = 0;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XData name =
        readProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, &count);
    if (!name) {
        name = readProperty(display, window, XA_WM_NAME, AnyPropertyType, &count);
    }
    if (!name) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(name.get()), qsizetype(count));
}

std::vector<X11Windows::WindowId> X11Windows::findByTitle(const QByteArray& title) const {
    std::vector<WindowId> found;
    if (!display_ || title.isEmpty()) {
        return found;
    }
    for (const WindowId window : topLevels()) {
        if (titleOf(window) == title) {
            found.push_back(window);
        }
    }
    return found;
}

void X11Windows::close(WindowId window) const {
    Display* display = display_;
    const Window root = DefaultRootWindow(display);
    const Atom netClose = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 32;
    event.xclient.display = display;
    event.xclient.window = window;
    if (supports(display, netClose)) {
        event.xclient.message_type = netClose;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // from a pager or tool, not the application
        XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    } else {
        // No manager to ask: the ICCCM close request goes to the window itself.
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
}

bool X11Windows::closeByTitle(const QByteArray& title) const {
    const std::vector<WindowId> windows = findByTitle(title);
    if (windows.empty()) {
        return false;
    }
    close(windows.front());
    return true;
}

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* data) const { std::free(data); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

constexpr const char* kAtomNames[] = {"_NET_WM_NAME",      "UTF8_STRING",  "_NET_SUPPORTED",
                                      "_NET_CLOSE_WINDOW", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
                                      "_NET_CLIENT_LIST"};

QByteArray applicationDisplayName() {
    // The offscreen platform answers as X11 too, without a display.
    if (const auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        x11 && x11->display()) {
        return QByteArray(DisplayString(x11->display()));
    }
    return {};
}

}  // namespace

X11WindowCloser::X11WindowCloser(QByteArray title, int periodMs, QObject* parent)
    : X11WindowCloser(applicationDisplayName(), std::move(title), periodMs, parent) {}

X11WindowCloser::X11WindowCloser(const QByteArray& displayName, QByteArray title, int periodMs,
                                 QObject* parent)
    : QObject(parent), title_(std::move(title)), periodMs_(periodMs) {
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { closeDue(); });
    if (!displayName.isEmpty() && !title_.isEmpty()) {
        connectTo(displayName);
    }
}

X11WindowCloser::~X11WindowCloser() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

void X11WindowCloser::connectTo(const QByteArray& displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcTray) << "PIN prompt windows will not be closed: no connection to display"
                          << displayName;
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;

    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : kAtomNames) {
        cookies.push_back(xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        atoms_[kAtomNames[i]] = reply ? reply->atom : XCB_ATOM_NONE;
    }

    // Windows made on the root from now on (a window manager reparents
    // clients only after they were created there).
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });

    // And those already there: the manager's clients and the root's children.
    std::vector<uint32_t> present;
    const auto listCookie = xcb_get_property(connection_, 0, root_, atoms_["_NET_CLIENT_LIST"],
                                             XCB_ATOM_WINDOW, 0, 1 << 16);
    const auto treeCookie = xcb_query_tree(connection_, root_);
    if (const XcbReply<xcb_get_property_reply_t> list(
            xcb_get_property_reply(connection_, listCookie, nullptr));
        list && list->format == 32) {
        const auto* ids = static_cast<const uint32_t*>(xcb_get_property_value(list.get()));
        present.insert(present.end(), ids, ids + xcb_get_property_value_length(list.get()) / 4);
    }
    if (const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, treeCookie, nullptr));
        tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        present.insert(present.end(), children,
                       children + xcb_query_tree_children_length(tree.get()));
    }
    for (const uint32_t window : present) {
        watch(window);
    }
    xcb_flush(connection_);
    readEvents();
}

void X11WindowCloser::readEvents() {
    if (!connection_) {
        return;
    }
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const XcbReply<xcb_generic_event_t> event(raw);
        switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(raw);
                // Menus and tooltips (override-redirect) are never prompts.
                if (created->parent == root_ && !created->override_redirect) {
                    watch(created->window);
                }
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(raw);
                if (moved->parent == root_ && !moved->override_redirect) {
                    watch(moved->window);
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* gone = reinterpret_cast<xcb_destroy_notify_event_t*>(raw);
                watched_.erase(gone->window);
                if (due_.erase(gone->window) > 0) {
                    armTimer();
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(raw);
                if (changed->atom == XCB_ATOM_WM_NAME || changed->atom == atoms_["_NET_WM_NAME"]) {
                    checkTitle(changed->window);
                }
                break;
            }
            default:
                break;  // errors about windows that went meanwhile, among others
        }
    }
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcTray) << "PIN prompt windows will not be closed: the display connection broke";
        notifier_.reset();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        due_.clear();
        timer_.stop();
    }
}

void X11WindowCloser::watch(uint32_t window) {
    if (!watched_.insert(window).second) {
        return;
    }
    // Renames come as property changes; the title is read after asking for
    // them, so a rename in between is not lost.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    checkTitle(window);
}

QByteArray X11WindowCloser::titleOf(uint32_t window) {
    const auto wide = xcb_get_property(connection_, 0, window, atoms_["_NET_WM_NAME"],
                                       atoms_["UTF8_STRING"], 0, 1 << 16);
    const auto plain = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
    const XcbReply<xcb_get_property_reply_t> wideReply(
        xcb_get_property_reply(connection_, wide, nullptr));
    const XcbReply<xcb_get_property_reply_t> plainReply(
        xcb_get_property_reply(connection_, plain, nullptr));
    for (const auto& reply : {wideReply.get(), plainReply.get()}) {
        if (reply && reply->type != XCB_ATOM_NONE) {
            return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        }
    }
    return {};
}

void X11WindowCloser::checkTitle(uint32_t window) {
    if (titleOf(window) == title_) {
        // A window already due keeps its time; a rename does not postpone it.
        if (due_.emplace(window, clock_.elapsed() + periodMs_).second) {
            armTimer();
        }
    } else if (due_.erase(window) > 0) {
        armTimer();
    }
}

void X11WindowCloser::armTimer() {
    if (due_.empty()) {
        timer_.stop();
        return;
    }
    qint64 first = due_.begin()->second;
    for (const auto& [window, at] : due_) {
        first = std::min(first, at);
    }
    timer_.start(int(std::max<qint64>(0, first - clock_.elapsed())));
}

void X11WindowCloser::closeDue() {
    const qint64 now = clock_.elapsed();
    for (auto& [window, at] : due_) {
        if (at <= now) {
            close(window);
            // One that stays is asked again a period later.
            at = now + periodMs_;
        }
    }
    xcb_flush(connection_);
    armTimer();
    readEvents();  // what the round trips queued
}

void X11WindowCloser::close(uint32_t window) {
    // The title is checked again: it may have changed since (and its change
    // not yet read).
    if (titleOf(window) != title_) {
        return;
    }
    bool managerCloses = false;
    const auto cookie = xcb_get_property(connection_, 0, root_, atoms_["_NET_SUPPORTED"],
                                         XCB_ATOM_ATOM, 0, 1 << 16);
    if (const XcbReply<xcb_get_property_reply_t> supported(
            xcb_get_property_reply(connection_, cookie, nullptr));
        supported && supported->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
        const int count = xcb_get_property_value_length(supported.get()) / 4;
        managerCloses =
            std::find(atoms, atoms + count, atoms_["_NET_CLOSE_WINDOW"]) != atoms + count;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    if (managerCloses) {
        event.type = atoms_["_NET_CLOSE_WINDOW"];
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2;  // from a pager or tool, not the application
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    } else {
        // No manager to ask: the ICCCM close request goes to the window itself.
        event.type = atoms_["WM_PROTOCOLS"];
        event.data.data32[0] = atoms_["WM_DELETE_WINDOW"];
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    }
}

}  // namespace pylon
