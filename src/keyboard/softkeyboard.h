#pragma once

#include "keyboard/softkeyboardkeys.h"
#include "keyboard/softkeyboardlayout.h"

#include <QWidget>

#include <deque>
#include <map>

struct SoftKeyboardState;
class CSoftKey;
class SoftKeyTyping;

// The on-screen keyboard: the numeric keypad or the full keyboard. A
// frameless, always-on-top window that never takes the focus, so what it
// types reaches the PIN field that has it. Its digit keys are shuffled at
// every opening. Closing it (Esc, the window menu, or another window's
// request) deletes it and clears SoftKeyboardShown. Where windows cannot be
// placed it is instead a child of the state's EmbedHost, inside the main
// window (same keys, shuffle and typing; no moving or window menu).
class CSoftKeyboard : public QWidget {
    Q_OBJECT
public:
    // owner only ties the window's lifetime to a page; it is no child of it.
    CSoftKeyboard(SoftKeyboardState& state, pylon::SoftKeyboardMode mode, QWidget* owner,
                  const pylon::DigitDraw& drawDigit = pylon::systemDigitDraw);
    ~CSoftKeyboard() override;

    pylon::SoftKeyboardMode mode() const { return mode_; }
    CSoftKey* key(int controlId) const;
    // A key's command, as a click on it gives: queued behind a key that is
    // still being typed, so keys arrive in the order they were clicked.
    void OnKeyCommand(int controlId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildKeys();
    void shuffleDigits(const pylon::DigitDraw& drawDigit);
    void runNextCommand();
    void toggleLatch(int controlId);
    void showWindowMenu(const QPoint& globalPos);
    void dragTo(const QPoint& globalPos, bool first);

    SoftKeyboardState& state_;
    pylon::SoftKeyboardMode mode_;
    std::map<int, CSoftKey*> keys_;
    SoftKeyTyping* typing_ = nullptr;
    std::deque<int> pending_;
    QPoint dragOffset_;
    bool systemMove_ = false;
};
