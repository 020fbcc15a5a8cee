#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

struct SoftKeyboardState;
class QWidget;

// Types one key into the focused widget of the keyboard's target window as
// a keyboard would: the latched Shift, Ctrl and Alt go down, the key goes
// down, 50 ms later up, 50 ms later the latches go up and are released. The
// gaps are timers, so the window stays responsive while a key is typed.
class SoftKeyTyping : public QObject {
    Q_OBJECT
public:
    static constexpr int kGapMs = 50;

    SoftKeyTyping(SoftKeyboardState& state, QObject* parent);
    // A key typed half-way is completed at once, so no key or latch is left
    // down in the PIN field.
    ~SoftKeyTyping() override;

    bool isBusy() const { return stage_ != Stage::Idle; }
    // Starts typing virtualKey; done runs once the latches are up again.
    void type(uint8_t virtualKey, std::function<void()> done);

private:
    enum class Stage { Idle, KeyDown, KeyUp };

    void keyUp();
    void latchesUp();
    void post(int type, uint8_t virtualKey);
    QWidget* recipient() const;
    Qt::KeyboardModifiers modifiers() const;

    SoftKeyboardState& state_;
    QTimer gap_;
    Stage stage_ = Stage::Idle;
    uint8_t virtualKey_ = 0;
    std::function<void()> done_;
};
