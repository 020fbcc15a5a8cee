/*
 * Watches one X screen for a tray manager over its own xcb connection. The constructor connects,
 * finds the screen's root, interns the tray selection and MANAGER atoms, subscribes to root
 * structure events and hands the socket to a QSocketNotifier. readEvents drains the queue and
 * emits managerAppeared once per batch that held a matching MANAGER message. hasManager asks the
 * server synchronously who owns the selection. After a connection failure, at start or later,
 * connection_ is null, so hasManager answers false and no further events are read.
 */
#include "x11traymanager.h"

#include "support/logging.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pylon {

namespace {

struct FreeDeleter {
    void operator()(void* data) const { std::free(data); }
};

// This is a blocking round trip; a failed reply yields XCB_ATOM_NONE, which hasManager treats as
// no manager.
uint32_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

}  // namespace

X11TrayManagerWatch::X11TrayManagerWatch(const QByteArray& displayName, QObject* parent)
    : QObject(parent) {
    if (displayName.isEmpty()) {
        return;
    }
    int screenNumber = 0;
    connection_ = xcb_connect(displayName.constData(), &screenNumber);
    // xcb_connect returns an error-flagged connection rather than null, so it must still be
    // disconnected.
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcTray) << "a tray appearing later will not be noticed: no connection to display"
                          << displayName;
        disconnectFromServer();
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The screen number comes from the display name (":0.1" gives 1), and the root list is walked
    // that far.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
    // Screen 0 gives "_NET_SYSTEM_TRAY_S0".
    selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    managerAtom_ = internAtom(connection_, "MANAGER");
    // The MANAGER message goes to the root with StructureNotify.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // The event-mask change must reach the server before any announcement can be delivered.
    xcb_flush(connection_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11TrayManagerWatch::~X11TrayManagerWatch() {
    disconnectFromServer();
}

void X11TrayManagerWatch::disconnectFromServer() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
}

bool X11TrayManagerWatch::hasManager() const {
    if (!connection_ || selection_ == XCB_ATOM_NONE) {
        return false;
    }
    const auto cookie = xcb_get_selection_owner(connection_, selection_);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> reply(
        xcb_get_selection_owner_reply(connection_, cookie, nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void X11TrayManagerWatch::readEvents() {
    bool appeared = false;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(raw);
        // The high bit marks events another client sent with SendEvent, which is how MANAGER
        // arrives, so it is masked off.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            continue;
        }
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(raw);
        if (message->type == managerAtom_ && message->format == 32 &&
            message->data.data32[1] == selection_) {
            appeared = true;
        }
    }
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcTray) << "a tray appearing later will not be noticed: the display connection "
                             "broke";
        disconnectFromServer();
    }
    // Emitted after the loop, so several announcements in one batch give one signal.
    if (appeared) {
        Q_EMIT managerAppeared();
    }
}

}  // namespace pylon
