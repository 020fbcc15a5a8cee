/*
 * Builds an on-screen keyboard or keypad whose digit keys are shuffled by a given draw, and turns
 * clicks into typed keys through a SoftKeyTyping helper. It shares a SoftKeyboardState with the
 * rest of the program: it registers itself there, writes the shuffled digit codes and the Shift,
 * Ctrl and Alt latches, and clears SoftKeyboardShown on close. Clicks queue in pending_ and run
 * one at a time, each typed key waiting until the helper is no longer busy. As a top-level window
 * it can be dragged and has a small window menu; embedded in a host it does neither.
 */
#include "softkeyboard.h"

#include "keyboard/softkeyboardkey.h"
#include "keyboard/softkeyboardstate.h"
#include "keyboard/softkeyboardtyping.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

constexpr int kMargin = 4;
constexpr int kSpacing = 2;

// A window of its own that never takes the focus from the PIN field.
Qt::WindowFlags keyboardWindowFlags() {
    return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::WindowDoesNotAcceptFocus;
}

}  // namespace

// With an EmbedHost the keyboard becomes a plain child of that host and joins its layout;
// otherwise it is a separate frameless, always-on-top window owned by owner.
CSoftKeyboard::CSoftKeyboard(SoftKeyboardState& state, pylon::SoftKeyboardMode mode, QWidget* owner,
                             const pylon::DigitDraw& drawDigit)
    : QWidget(state.EmbedHost ? state.EmbedHost.data() : owner,
              state.EmbedHost ? Qt::WindowFlags() : keyboardWindowFlags()),
      state_(state),
      mode_(mode) {
    if (QWidget* host = state.EmbedHost.data(); host && host->layout()) {
        host->layout()->addWidget(this);
    }
    setObjectName(mode == pylon::SoftKeyboardMode::Keypad ? QStringLiteral("softKeypad")
                                                          : QStringLiteral("softKeyboard"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    typing_ = new SoftKeyTyping(state_, this);
    state_.SoftKeyboardWindow = this;
    buildKeys();
    // The keys must already exist here, because shuffleDigits sets each key's caption and
    // accessible name from the shuffled codes.
    shuffleDigits(drawDigit);
}

CSoftKeyboard::~CSoftKeyboard() = default;

CSoftKey* CSoftKeyboard::key(int controlId) const {
    const auto it = keys_.find(controlId);
    return it == keys_.end() ? nullptr : it->second;
}

void CSoftKeyboard::buildKeys() {
    const pylon::SoftKeyboardLayout layout = pylon::softKeyboardLayout(mode_);
    // Sized from the font, as dialog units are: a quarter key is about one
    // average character wide, widened until every legend fits its key; a
    // row is a little over a line high.
    const QFontMetrics metrics = fontMetrics();
    const bool keypad = mode_ == pylon::SoftKeyboardMode::Keypad;
    // For example, an average character width of 7 gives a column of 8. A key two columns wide
    // whose legend advances 22 pixels needs 22 + 8 = 30, which raises the column to (30 + 1) / 2 =
    // 15.
    int column = std::max(6, metrics.averageCharWidth() + 1);
    for (const pylon::SoftKeyPlace& place : layout.keys) {
        const QString legend = pylon::captionFor(place.controlId, state_.DigitCodes, keypad);
        const int needed = metrics.horizontalAdvance(legend) + 3 * kSpacing + 2;
        column = std::max(column, (needed + place.width - 1) / place.width);
    }
    const int row = metrics.height() + 10;
    for (const pylon::SoftKeyPlace& place : layout.keys) {
        auto* softKey = new CSoftKey(place.controlId, this);
        // Each key is inset by half the spacing on every side of its grid cell, so neighbouring
        // keys stay kSpacing apart.
        softKey->setGeometry(kMargin + place.column * column + kSpacing / 2,
                             kMargin + place.row * row + kSpacing / 2,
                             place.width * column - kSpacing, row - kSpacing);
        keys_[place.controlId] = softKey;
        connect(softKey, &CSoftKey::clicked, this,
                [this, id = place.controlId] { OnKeyCommand(id); });
        connect(softKey, &CSoftKey::dragged, this, &CSoftKeyboard::dragTo);
    }
    setFixedSize(2 * kMargin + layout.columns * column, 2 * kMargin + layout.rows * row);
}

void CSoftKeyboard::shuffleDigits(const pylon::DigitDraw& drawDigit) {
    state_.DigitCodes =
        pylon::permutedDigits(state_.DigitCodes, pylon::drawDigitPermutation(drawDigit));
    const bool keypad = mode_ == pylon::SoftKeyboardMode::Keypad;
    for (const auto& [controlId, softKey] : keys_) {
        softKey->setText(pylon::captionFor(controlId, state_.DigitCodes, keypad));
        softKey->setAccessibleName(pylon::accessibleNameFor(controlId, state_.DigitCodes, keypad));
    }
    toggleLatch(0);  // paints the latches as they stand
}

void CSoftKeyboard::OnKeyCommand(int controlId) {
    if (pylon::softKeyIndex(controlId) < 0) {
        return;
    }
    pending_.push_back(controlId);
    // Only the first queued click starts the loop. Later clicks wait in pending_ and are picked up
    // by the completion callback, so keys are typed in click order.
    if (!typing_->isBusy() && pending_.size() == 1) {
        runNextCommand();
    }
}

void CSoftKeyboard::runNextCommand() {
    while (!pending_.empty() && !typing_->isBusy()) {
        const int controlId = pending_.front();
        pending_.pop_front();
        switch (controlId) {
            case pylon::kEscId:
                // Escape drops whatever is still queued, so nothing is typed after the close. The
                // return leaves the loop at once.
                pending_.clear();
                close();
                return;
            case pylon::kShiftId:
            case pylon::kCtrlId:
            case pylon::kAltId:
                toggleLatch(controlId);
                break;
            default:
                // While the helper is busy, the while loop stops. The callback then repaints the
                // latch marks from the shared state and resumes the queue.
                typing_->type(pylon::virtualKeyOf(controlId, state_.DigitCodes), [this] {
                    toggleLatch(0);
                    runNextCommand();
                });
                break;
        }
    }
}

void CSoftKeyboard::toggleLatch(int controlId) {
    if (controlId == pylon::kShiftId) {
        state_.ShiftLatch = !state_.ShiftLatch;
    } else if (controlId == pylon::kCtrlId) {
        state_.CtrlLatch = !state_.CtrlLatch;
    } else if (controlId == pylon::kAltId) {
        state_.AltLatch = !state_.AltLatch;
    }
    const std::pair<int, bool> latches[] = {{pylon::kShiftId, state_.ShiftLatch},
                                            {pylon::kCtrlId, state_.CtrlLatch},
                                            {pylon::kAltId, state_.AltLatch}};
    for (const auto& [id, on] : latches) {
        // A latch id that is not in keys_ gives null from key() and is skipped.
        if (CSoftKey* softKey = key(id)) {
            softKey->setLatched(on);
        }
    }
}

void CSoftKeyboard::closeEvent(QCloseEvent* event) {
    // Clearing the flag here covers every way of closing: Escape, the window menu, and the window
    // manager.
    state_.SoftKeyboardShown = false;
    event->accept();
}

void CSoftKeyboard::mousePressEvent(QMouseEvent* event) {
    if (!isWindow()) {
        // Inside the main window: neither moved nor minimised on its own.
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        showWindowMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        systemMove_ = false;
        // The offset is kept for the manual move in mouseMoveEvent. systemMove_ is reset because
        // no system move has started for this press.
        dragOffset_ = event->globalPosition().toPoint() - pos();
    }
    QWidget::mousePressEvent(event);
}

void CSoftKeyboard::mouseMoveEvent(QMouseEvent* event) {
    if (isWindow() && (event->buttons() & Qt::LeftButton)) {
        // A drag on the keyboard background always moves the window by hand. Drags that start on a
        // key arrive instead through the key's dragged signal.
        dragTo(event->globalPosition().toPoint(), false);
    }
}

void CSoftKeyboard::dragTo(const QPoint& globalPos, bool first) {
    if (first) {
        // Only the first drag event from a key tries a system move. Later events move the window
        // by hand unless the window manager accepted that move.
        dragOffset_ = globalPos - pos();
        // The window manager moves it as if its caption had been grabbed;
        // without one, the window follows the pointer itself.
        systemMove_ = windowHandle() && windowHandle()->startSystemMove();
    }
    if (!systemMove_) {
        move(globalPos - dragOffset_);
    }
}

void CSoftKeyboard::showWindowMenu(const QPoint& globalPos) {
    // The platform's own window-menu words (Qt's translations), as a system
    // menu would show them.
    QMenu menu(this);
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("QMdiSubWindow", text);
    };
    QAction* restore = menu.addAction(tr("&Restore"));
    restore->setEnabled(isMinimized());
    QAction* minimise = menu.addAction(tr("Mi&nimize"));
    minimise->setEnabled(!isMinimized());
    menu.addSeparator();
    QAction* close = menu.addAction(tr("&Close"));
    const QAction* chosen = menu.exec(globalPos);
    // chosen is null when the menu is dismissed, so it matches none of the actions and nothing
    // happens.
    if (chosen == close) {
        this->close();
    } else if (chosen == restore || chosen == minimise) {
        // Minimise and restore swap, whichever was asked.
        if (isMinimized()) {
            showNormal();
        } else {
            showMinimized();
        }
    }
}

void CSoftKeyboard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(Qt::darkGray);
    // The outline is drawn one pixel in from the right and bottom edges so that its lines stay
    // inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
