#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;

namespace pylon {

// The X11 display Qt runs on ("" on Wayland, offscreen and the like).
QByteArray x11DisplayName();

// Closes every top-level window titled title once it has been there for
// period ms, and again each period while it stays. It learns of windows from
// the X server on a connection of its own (windows created on the root, and
// renamed), so nothing runs while no window appears or changes its name.
// Without an X11 display it does nothing.
class X11WindowCloser : public QObject {
public:
    // On the display Qt runs on.
    X11WindowCloser(QByteArray title, int periodMs, QObject* parent = nullptr);
    // On the named display (":5"); tests use their own server.
    X11WindowCloser(const QByteArray& displayName, QByteArray title, int periodMs,
                    QObject* parent = nullptr);
    ~X11WindowCloser() override;

    bool watching() const { return notifier_ != nullptr; }

private:
    void connectTo(const QByteArray& displayName);
    void readEvents();
    void watch(uint32_t window);
    void checkTitle(uint32_t window);
    QByteArray titleOf(uint32_t window);
    void closeDue();
    void close(uint32_t window);
    void armTimer();

    QByteArray title_;
    int periodMs_;
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    std::map<QByteArray, uint32_t> atoms_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::set<uint32_t> watched_;
    // Windows with the title, and when each is to be closed (ms of clock_).
    std::map<uint32_t, qint64> due_;
    QElapsedTimer clock_;
    QTimer timer_;
};

}  // namespace pylon
