#include "softkeyboardtyping.h"

#include "keyboard/softkeyboardkeys.h"
#include "keyboard/softkeyboardstate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

SoftKeyTyping::SoftKeyTyping(SoftKeyboardState& state, QObject* parent)
    : QObject(parent), state_(state) {
    gap_.setSingleShot(true);
    gap_.setInterval(kGapMs);
    connect(&gap_, &QTimer::timeout, this, [this] {
        if (stage_ == Stage::KeyDown) {
            keyUp();
        } else if (stage_ == Stage::KeyUp) {
            latchesUp();
        }
    });
}

SoftKeyTyping::~SoftKeyTyping() {
    if (stage_ == Stage::KeyDown) {
        post(QEvent::KeyRelease, virtualKey_);
    }
    if (stage_ != Stage::Idle) {
        stage_ = Stage::Idle;
        // The latches go up as they would have; nobody waits for done any more.
        const bool latched[] = {state_.ShiftLatch, state_.CtrlLatch, state_.AltLatch};
        const uint8_t keys[] = {pylon::kVkShift, pylon::kVkControl, pylon::kVkMenu};
        for (int i = 0; i < 3; ++i) {
            if (latched[i]) {
                post(QEvent::KeyRelease, keys[i]);
            }
        }
        state_.ShiftLatch = state_.CtrlLatch = state_.AltLatch = false;
    }
}

void SoftKeyTyping::type(uint8_t virtualKey, std::function<void()> done) {
    virtualKey_ = virtualKey;
    done_ = std::move(done);
    if (state_.ShiftLatch) {
        post(QEvent::KeyPress, pylon::kVkShift);
    }
    if (state_.CtrlLatch) {
        post(QEvent::KeyPress, pylon::kVkControl);
    }
    if (state_.AltLatch) {
        post(QEvent::KeyPress, pylon::kVkMenu);
    }
    if (virtualKey == 20) {
        state_.CapsLock = !state_.CapsLock;
    }
    // Only a key that types text vouches for the next change of the field:
    // Enter, Tab, arrows, function keys and Caps type nothing, and a flag
    // left standing would let the next physical key through.
    const pylon::SoftKeyStroke stroke = pylon::strokeFor(
        virtualKey, state_.ShiftLatch, state_.CapsLock, state_.CtrlLatch || state_.AltLatch);
    if (!stroke.text.isEmpty()) {
        state_.SoftKeyboardInput = true;
    }
    // The target window gives the focus back to the PIN field that had it.
    if (QWidget* target = state_.KeyboardTargetWindow.data()) {
        if (!target->isActiveWindow()) {
            target->activateWindow();
        }
    }
    post(QEvent::KeyPress, virtualKey);
    stage_ = Stage::KeyDown;
    gap_.start();
}

void SoftKeyTyping::keyUp() {
    // The press has reached the field by now; a key the field did not take
    // (it was full) leaves no flag behind for a physical key to use.
    state_.SoftKeyboardInput = false;
    post(QEvent::KeyRelease, virtualKey_);
    stage_ = Stage::KeyUp;
    gap_.start();
}

void SoftKeyTyping::latchesUp() {
    if (state_.ShiftLatch) {
        post(QEvent::KeyRelease, pylon::kVkShift);
        state_.ShiftLatch = false;
    }
    if (state_.CtrlLatch) {
        post(QEvent::KeyRelease, pylon::kVkControl);
        state_.CtrlLatch = false;
    }
    if (state_.AltLatch) {
        post(QEvent::KeyRelease, pylon::kVkMenu);
        state_.AltLatch = false;
    }
    stage_ = Stage::Idle;
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done();
    }
}

QWidget* SoftKeyTyping::recipient() const {
    if (QWidget* target = state_.KeyboardTargetWindow.data()) {
        return target->focusWidget() ? target->focusWidget() : target;
    }
    return QApplication::focusWidget();
}

Qt::KeyboardModifiers SoftKeyTyping::modifiers() const {
    Qt::KeyboardModifiers held;
    held.setFlag(Qt::ShiftModifier, state_.ShiftLatch);
    held.setFlag(Qt::ControlModifier, state_.CtrlLatch);
    held.setFlag(Qt::AltModifier, state_.AltLatch);
    return held;
}

void SoftKeyTyping::post(int type, uint8_t virtualKey) {
    QWidget* to = recipient();
    if (!to) {
        return;
    }
    const pylon::SoftKeyStroke stroke = pylon::strokeFor(
        virtualKey, state_.ShiftLatch, state_.CapsLock, state_.CtrlLatch || state_.AltLatch);
    QCoreApplication::postEvent(
        to, new QKeyEvent(static_cast<QEvent::Type>(type), stroke.key, modifiers(), stroke.text));
}
