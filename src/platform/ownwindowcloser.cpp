/*
 * Closes this process's top-level windows that carry a given title once they have been shown for a
 * period, and again each period they stay open. due_ holds one deadline on clock_ per matching
 * window. The event filter feeds check, which adds or drops entries. closeDue closes what is due,
 * and armTimer keeps the single-shot timer set for the earliest deadline.
 */
#include "ownwindowcloser.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace pylon {

OwnWindowCloser::OwnWindowCloser(QString title, int periodMs, QObject* parent)
    : QObject(parent), title_(std::move(title)), periodMs_(periodMs) {
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { closeDue(); });
    // With an empty title no filter is installed, so nothing is ever closed.
    if (!title_.isEmpty()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

OwnWindowCloser::~OwnWindowCloser() = default;

bool OwnWindowCloser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
            check(widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

void OwnWindowCloser::check(QWidget* window) {
    const auto found = std::find_if(due_.begin(), due_.end(),
                                    [window](const Due& d) { return d.window == window; });
    // Visibility counts too, as a title change can arrive for a hidden window.
    const bool matches = window->isVisible() && window->windowTitle() == title_;
    if (matches && found == due_.end()) {
        // A window already due keeps its time; a rename does not postpone it.
        due_.push_back({window, clock_.elapsed() + periodMs_});
        armTimer();
    } else if (!matches && found != due_.end()) {
        due_.erase(found);
        armTimer();
    }
}

void OwnWindowCloser::armTimer() {
    // Destroyed windows leave null pointers; they are dropped before the earliest deadline is
    // picked.
    std::erase_if(due_, [](const Due& d) { return d.window.isNull(); });
    if (due_.empty()) {
        timer_.stop();
        return;
    }
    const auto first = std::min_element(due_.begin(), due_.end(),
                                        [](const Due& a, const Due& b) { return a.at < b.at; });
    // A deadline already passed gives 0: due at 3200 with 3500 elapsed starts the timer at 0, so
    // closeDue runs on the next loop pass.
    timer_.start(int(std::max<qint64>(0, first->at - clock_.elapsed())));
}

void OwnWindowCloser::closeDue() {
    const qint64 now = clock_.elapsed();
    // Guarded pointers are collected first and checked again before each close, since closing one
    // window can run handlers that delete another.
    std::vector<QPointer<QWidget>> closing;
    for (Due& d : due_) {
        if (d.window && d.at <= now) {
            closing.push_back(d.window);
            d.at = now + periodMs_;  // one that stays is asked again a period later
        }
    }
    for (const QPointer<QWidget>& window : closing) {
        if (window && window->isVisible() && window->windowTitle() == title_) {
            window->close();
        }
    }
    // Hidden windows are cleared so armTimer drops them; one shown again comes back through its
    // Show event with a fresh period.
    for (Due& d : due_) {
        if (d.window && !d.window->isVisible()) {
            d.window.clear();
        }
    }
    armTimer();
}

}  // namespace pylon
