/*
 * Finds X11 top-level windows whose title equals a given byte string and asks them to close, again
 * and again while they stay. X11WindowCloser uses its own xcb connection to watch the root for new
 * and reparented children. It subscribes to each such window's property and structure events and
 * rereads the title on every name change. A matching window gets a due time in due_, periodMs
 * after it was first seen matching, and a single-shot timer armed for the earliest due time runs
 * closeDue. closeDue sends a close request and reschedules the window a period later.
 * x11DisplayName gives the display string of Qt's own X11 connection, or nothing.
 */
#include "x11windows.h"

#include "support/logging.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pylon {

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* data) const { std::free(data); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// All are interned in one batch in connectTo. atoms_ is keyed by these strings, and a name the
// server could not intern maps to XCB_ATOM_NONE.
constexpr const char* kAtomNames[] = {"_NET_WM_NAME",      "UTF8_STRING",  "_NET_SUPPORTED",
                                      "_NET_CLOSE_WINDOW", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
                                      "_NET_CLIENT_LIST"};

}  // namespace

QByteArray x11DisplayName() {
    // The offscreen platform answers as X11 too, without a display.
    if (const auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        x11 && x11->display()) {
        // DisplayString gives the name Xlib opened, such as ":0", which xcb_connect accepts as
        // well.
        return QByteArray(DisplayString(x11->display()));
    }
    return {};
}

X11WindowCloser::X11WindowCloser(QByteArray title, int periodMs, QObject* parent)
    : X11WindowCloser(x11DisplayName(), std::move(title), periodMs, parent) {}

X11WindowCloser::X11WindowCloser(const QByteArray& displayName, QByteArray title, int periodMs,
                                 QObject* parent)
    : QObject(parent), title_(std::move(title)), periodMs_(periodMs) {
    // Due times are milliseconds on this clock, compared with clock_.elapsed().
    clock_.start();
    // armTimer restarts the timer for the next earliest due time each time, so one shot at a time
    // is enough.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { closeDue(); });
    // With no display or an empty title, connection_ stays null and readEvents returns at once.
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

    // All intern requests go out before any reply is awaited, so the seven names cost one round
    // trip instead of seven.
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
        // The value length is in bytes for format 32: 40 bytes are 10 window ids.
        present.insert(present.end(), ids, ids + xcb_get_property_value_length(list.get()) / 4);
    }
    if (const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, treeCookie, nullptr));
        tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        present.insert(present.end(), children,
                       children + xcb_query_tree_children_length(tree.get()));
    }
    // A window in both lists is watched once, because watch skips ids already in watched_.
    for (const uint32_t window : present) {
        watch(window);
    }
    xcb_flush(connection_);
    // Events that xcb read from the socket while waiting for these replies sit in its queue and
    // would not wake the notifier.
    readEvents();
}

void X11WindowCloser::readEvents() {
    if (!connection_) {
        return;
    }
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const XcbReply<xcb_generic_event_t> event(raw);
        // The high bit only marks sent events, so it is masked before dispatch.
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
                // A window handed back to the root is watched; one already in watched_ is skipped
                // inside watch.
                if (moved->parent == root_ && !moved->override_redirect) {
                    watch(moved->window);
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* gone = reinterpret_cast<xcb_destroy_notify_event_t*>(raw);
                // Forgetting the id lets a later window that reuses it be watched afresh.
                watched_.erase(gone->window);
                if (due_.erase(gone->window) > 0) {
                    // The timer is re-armed only when the set of due windows changed.
                    armTimer();
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(raw);
                // Either the ICCCM or the EWMH name may change the title that titleOf returns.
                if (changed->atom == XCB_ATOM_WM_NAME || changed->atom == atoms_["_NET_WM_NAME"]) {
                    checkTitle(changed->window);
                }
                break;
            }
            default:
                break;  // errors about windows that went meanwhile, among others
        }
    }
    // Sends the event-mask and property requests that watch and checkTitle queued.
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcTray) << "PIN prompt windows will not be closed: the display connection broke";
        notifier_.reset();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        // With no connection left, nothing remains due and the timer cannot fire closeDue.
        due_.clear();
        timer_.stop();
    }
}

void X11WindowCloser::watch(uint32_t window) {
    // insert reports false for a window already known, so its subscription and first check happen
    // once.
    if (!watched_.insert(window).second) {
        return;
    }
    // Renames come as property changes; the title is read after asking for
    // them, so a rename in between is not lost.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // StructureNotify on the window itself brings its DestroyNotify and ReparentNotify even after
    // a window manager has reparented it away from the root.
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    checkTitle(window);
}

QByteArray X11WindowCloser::titleOf(uint32_t window) {
    // Both requests go out before either reply is read, which costs one round trip.
    const auto wide = xcb_get_property(connection_, 0, window, atoms_["_NET_WM_NAME"],
                                       atoms_["UTF8_STRING"], 0, 1 << 16);
    const auto plain = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
    const XcbReply<xcb_get_property_reply_t> wideReply(
        xcb_get_property_reply(connection_, wide, nullptr));
    const XcbReply<xcb_get_property_reply_t> plainReply(
        xcb_get_property_reply(connection_, plain, nullptr));
    for (const auto& reply : {wideReply.get(), plainReply.get()}) {
        // A type of NONE means the property is absent. The first present one wins, so the UTF-8
        // _NET_WM_NAME is preferred, and WM_NAME is taken in whatever encoding it has; the match
        // with title_ is byte for byte.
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
    // due_ is keyed by window, so the earliest time is found by a linear scan.
    qint64 first = due_.begin()->second;
    for (const auto& [window, at] : due_) {
        first = std::min(first, at);
    }
    // Earliest due 4000 with 3200 elapsed starts an 800 ms shot; an overdue time gives 0.
    timer_.start(int(std::max<qint64>(0, first - clock_.elapsed())));
}

void X11WindowCloser::closeDue() {
    // One reading for the whole pass gives every window closed in it the same next due time.
    const qint64 now = clock_.elapsed();
    for (auto& [window, at] : due_) {
        if (at <= now) {
            // The time moves forward whether or not close sent anything; a pending title change
            // removes the entry when readEvents reads it.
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
    // Read from the root on every close, so a window manager started since the last close is
    // noticed.
    const auto cookie = xcb_get_property(connection_, 0, root_, atoms_["_NET_SUPPORTED"],
                                         XCB_ATOM_ATOM, 0, 1 << 16);
    if (const XcbReply<xcb_get_property_reply_t> supported(
            xcb_get_property_reply(connection_, cookie, nullptr));
        supported && supported->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
        // The byte length divided by 4 gives the number of atoms in the list.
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
        // The first word of the message is its timestamp.
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2;  // from a pager or tool, not the application
        // The message is sent to the root with the substructure masks, the ones a window manager
        // selects, so the manager receives it.
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    } else {
        // No manager to ask: the ICCCM close request goes to the window itself.
        event.type = atoms_["WM_PROTOCOLS"];
        event.data.data32[0] = atoms_["WM_DELETE_WINDOW"];
        event.data.data32[1] = XCB_CURRENT_TIME;
        // An empty event mask delivers the message to the client that created the window, whatever
        // it selected.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    }
}

}  // namespace pylon
