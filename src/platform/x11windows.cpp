#include "x11windows.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

}  // namespace pylon
