/*
 * Lets the user change the token's user PIN through three password fields: the old PIN, the new
 * PIN and its confirmation. OnSetActive and showPinStatus read the retry count, show the attempts
 * left, the allowed length and any lock notice, and disable the fields while the PIN is locked.
 * Each edit goes through OnFieldChanged, which rates the entries with pylon::checkPinFields and
 * empties a refused field. OnChangePin compares the confirmation, calls the library and applies
 * the outcome's emptying, notice and tag write. PinChangeRunning both suppresses field checks
 * during emptying done by the code and blocks a second change while one is under way. An event
 * filter routes Enter, focus and clicks to the change command and the soft keyboard.
 */
#include "cchangepinpage.h"

#include "keyboard/softkeyboard.h"
#include "keyboard/softkeyboardplacement.h"
#include "platform/controltext.h"
#include "platform/waitcursor.h"
#include "support/logging.h"
#include "support/pinchangetag.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/labelrules.h"
#include "view/pageset.h"
#include "view/passwordfield.h"
#include "view/pinrules.h"
#include "view/secretbytes.h"
#include "view/tokenfacts.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Section of ctx_.texts holding this page's captions, ratings and messages.
constexpr const char* kSection = "ChangePINPage";
// Indices into fields_ and captions_, in the order of pylon::PinField. The loops from kOld to
// kConfirm take the three values to be consecutive.
constexpr int kOld = static_cast<int>(pylon::PinField::Old);
constexpr int kNew = static_cast<int>(pylon::PinField::New);
constexpr int kConfirm = static_cast<int>(pylon::PinField::Confirm);

pylon::PasswordField* pinField(const char* name, QWidget* parent) {
    auto* field = new pylon::PasswordField(pylon::kPinFieldMaxBytes, parent);
    field->setObjectName(QLatin1String(name));
    return field;
}

QLabel* caption(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The entries as the libraries take them, wiped when the holder goes.
struct PinTexts {
    // Copies each field's secret in field order, so bytes[kOld], bytes[kNew] and bytes[kConfirm]
    // match fields_. A fresh holder is built for each check or change and does not outlive that
    // call.
    explicit PinTexts(const std::array<pylon::PasswordField*, 3>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            bytes[i].assign(fields[i]->secret());
        }
    }
    // The entries point into bytes, so they must not be used after this holder is gone.
    pylon::PinEntries entries() const { return {&bytes[0], &bytes[1], &bytes[2]}; }

    std::array<pylon::SecretBytes, 3> bytes;
};

// Both the main Return key and the keypad Enter count.
bool isEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CChangePINPage::CChangePINPage(AppContext& context, QWidget* parent)
    : CSheetPage(parent), ctx_(context) {
    setObjectName(QStringLiteral("changePinPage"));
    captions_[kOld] = caption("oldPinCaptionLabel", this);
    fields_[kOld] = pinField("oldPinLineEdit", this);
    captions_[kNew] = caption("newPinCaptionLabel", this);
    fields_[kNew] = pinField("newPinLineEdit", this);
    captions_[kConfirm] = caption("confirmPinCaptionLabel", this);
    fields_[kConfirm] = pinField("confirmPinLineEdit", this);
    for (int field = kOld; field <= kConfirm; ++field) {
        // Screen readers name each field by its caption.
        captions_[field]->setBuddy(fields_[field]);
    }
    oldRating_ = caption("oldPinRatingLabel", this);
    newRating_ = caption("newPinRatingLabel", this);
    attempts_ = caption("attemptsLeftLabel", this);
    length_ = caption("allowedLengthLabel", this);
    locked_ = caption("pinLockedLabel", this);
    locked_->setWordWrap(true);
    tip_ = caption("tipLabel", this);
    tip_->setWordWrap(true);
    change_ = new QPushButton(this);
    change_->setObjectName(QStringLiteral("changePinButton"));
    hide_ = new QPushButton(this);
    hide_->setObjectName(QStringLiteral("hideButton"));

    auto* form = new QFormLayout;
    form->addRow(captions_[kOld], fields_[kOld]);
    form->addRow(QString(), oldRating_);
    form->addRow(captions_[kNew], fields_[kNew]);
    form->addRow(captions_[kConfirm], fields_[kConfirm]);
    form->addRow(QString(), newRating_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(change_);
    buttons->addStretch(1);
    buttons->addWidget(hide_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(locked_);
    page->addWidget(attempts_);
    page->addWidget(length_);
    page->addLayout(form);
    page->addWidget(tip_);
    page->addStretch(1);
    page->addLayout(buttons);
    // The lock notice stays hidden until showPinStatus finds the PIN locked.
    locked_->hide();

    // Stays disabled until updateChangeButton finds the entries acceptable.
    change_->setEnabled(false);
    pylon::applyTexts(ctx_.texts, kSection,
                      {{hide_, "IDS_HIDE"}, {change_, "IDC_BUTTON_CHANGE_PIN"}});
    pylon::applyTexts(ctx_.texts, kSection, {{tip_, "IDS_TIPS_VESPRIN"}}, pylon::kLongLabelBytes);

    // Each field reports its edits, and whether text was inserted, together with the field's
    // index. The fields and both buttons are also filtered for Enter, focus and mouse presses.
    for (int i = kOld; i <= kConfirm; ++i) {
        pylon::PasswordField* field = fields_[i];
        connect(field, &pylon::PasswordField::edited, this,
                [this, i](bool inserted) { OnFieldChanged(i, inserted); });
        field->installEventFilter(this);
    }
    change_->installEventFilter(this);
    hide_->installEventFilter(this);
    connect(change_, &QPushButton::clicked, this, &CChangePINPage::OnChangePin);
    connect(hide_, &QPushButton::clicked, this, &CChangePINPage::OnOK);
}

void CChangePINPage::OnSetActive() {
    ctx_.keyboard.close();
    const pylon::WaitCursor busy;
    ctx_.token.ActivePageIndex = int(pylon::SheetPage::Pin);
    // The captions are set on each activation, not once in the constructor.
    pylon::applyTexts(ctx_.texts, kSection,
                      {{captions_[kOld], "IDS_OLD_USER_PIN"},
                       {captions_[kNew], "IDS_NEW_USER_PIN"},
                       {captions_[kConfirm], "IDS_CONFIRM_NEW_USER_PIN"},
                       {change_, "IDS_CHANGE_USER_PIN"}});
    emptyAll();
    const QByteArray reader = pylon::readerArgument(ctx_.token);
    int32_t retries = 0;
    // A failed read stores 0 retries on the token. The result code is still passed on with the
    // count, so pinStatus receives both.
    const PYRESULT rc = ctx_.api.QC_GetUserPinRetryNum(0, reader.constData(), &retries);
    ctx_.token.UserPinRetries = rc == PY_OK ? retries : 0;
    showPinStatus(rc, retries);
    // The sheet gives a field the focus before it announces the page, so the
    // keyboard closed above is reopened once the activation is over, as the
    // focus notification would.
    QTimer::singleShot(0, this, [this] {
        for (pylon::PasswordField* field : fields_) {
            if (field->hasFocus()) {
                OnFieldFocus(field);
            }
        }
    });
}

// All texts come from pylon::pinStatus. A locked PIN disables every field and the change button
// and closes the keyboard. An unlocked PIN re-enables the fields but leaves the change button to
// updateChangeButton.
void CChangePINPage::showPinStatus(PYRESULT retriesResult, int32_t retries) {
    const pylon::PinStatus status =
        pylon::pinStatus(retriesResult, retries, ctx_.values.MinPinLength, ctx_.values.MaxPinLength,
                         ctx_.values.DeviceName, ctx_.texts);
    attempts_->setText(status.attemptsLeft);
    length_->setText(status.allowedLength);
    locked_->setText(status.lockedText);
    locked_->setVisible(status.locked);
    // A locked PIN cannot be changed here: nothing to type, nothing to send.
    for (pylon::PasswordField* field : fields_) {
        field->setEnabled(!status.locked);
    }
    if (status.locked) {
        qCWarning(pylon::lcPages) << "the user PIN is locked: the PIN page takes no entry";
        change_->setEnabled(false);
        ctx_.keyboard.close();
    }
}

// The Hide command hides the window and closes the soft keyboard.
void CChangePINPage::OnOK() {
    hideWindow();
    ctx_.keyboard.close();
}

void CChangePINPage::hideEvent(QHideEvent* event) {
    // A hidden window keeps no PIN: hiding it (or leaving the page) empties
    // the entries.
    emptyAll();
    CSheetPage::hideEvent(event);
}

void CChangePINPage::emptyField(int field) {
    fields_[static_cast<std::size_t>(field)]->clearSecret();
}

void CChangePINPage::emptyAll() {
    // Emptying must not run the soft-keyboard policy on what is being
    // thrown away, and leaves no rating behind.
    const bool running = PinChangeRunning;
    PinChangeRunning = true;
    for (int field = kOld; field <= kConfirm; ++field) {
        emptyField(field);
    }
    PinChangeRunning = running;
    oldRating_->clear();
    newRating_->clear();
    updateChangeButton();
}

// Enabled only when the old-PIN field is enabled, which showPinStatus prevents while the PIN is
// locked, and pinLengthsAllowed accepts the three entries against the device's minimum and maximum
// PIN length.
void CChangePINPage::updateChangeButton() {
    const PinTexts pins(fields_);
    change_->setEnabled(fields_[kOld]->isEnabled() &&
                        pylon::pinLengthsAllowed(pins.entries(), ctx_.values.MinPinLength,
                                                 ctx_.values.MaxPinLength));
}

// While PinChangeRunning is set, the checks are skipped and only the button is updated. Otherwise
// checkPinFields judges the entries, given whether the soft keyboard typed the edit, which field
// changed and whether text was inserted.
void CChangePINPage::OnFieldChanged(int field, bool inserted) {
    if (!PinChangeRunning) {
        const PinTexts pins(fields_);
        const pylon::PinFieldCheck check = pylon::checkPinFields(
            ctx_.api, pins.entries(), ctx_.keyboard.SoftKeyboardInput, field, inserted);
        const std::pair<QLabel*, const std::optional<pylon::RatingText>*> ratings[] = {
            {oldRating_, &check.oldRating}, {newRating_, &check.newRating}};
        // A rating with a value either sets its label from a text key or clears the label. A
        // rating without a value leaves its label as it is.
        for (const auto& [label, rating] : ratings) {
            if (!rating->has_value()) {
                continue;
            }
            if (const char* key = (*rating)->key) {
                pylon::applyTexts(ctx_.texts, kSection, {{label, key}});
            } else {
                label->clear();
            }
        }
        if (!check.allRated()) {
            // The reason only: never the entry.
            qCWarning(pylon::lcPages) << "PIN entry refused:" << check.messageKey;
            ctx_.boxes.show(this, ctx_.texts.text(kSection, check.messageKey),
                            pylon::BoxIcon::Warning);
            // The emptying raises a new check, which settles the button.
            emptyField(check.stoppedAt);
            return;
        }
        // An accepted edit consumes the soft-keyboard flag, so the next edit counts as physical
        // unless the keyboard sets the flag again.
        ctx_.keyboard.SoftKeyboardInput = false;
    }
    updateChangeButton();
}

void CChangePINPage::OnChangePin() {
    // An Enter that reaches the page while a result box is up must not send
    // the same entries again.
    if (PinChangeRunning) {
        return;
    }
    // The guard stays up for the whole change, so the emptying it causes runs no field checks.
    // Both paths that raise it lower it again.
    PinChangeRunning = true;
    const PinTexts pins(fields_);
    const pylon::SecretBytes& oldPin = pins.bytes[kOld];
    const pylon::SecretBytes& newPin = pins.bytes[kNew];
    // On a mismatch only the new PIN and its confirmation are emptied and the focus goes to the
    // new field. The old PIN stays typed.
    if (!(pins.bytes[kConfirm] == newPin)) {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "IDS_NEW_PIN_NOT_EQUAL"),
                        pylon::BoxIcon::Warning);
        change_->setEnabled(false);
        emptyField(kNew);
        emptyField(kConfirm);
        newRating_->clear();
        fields_[kNew]->setFocus();
        PinChangeRunning = false;
        return;
    }

    CurrentToken& token = ctx_.token;
    const QByteArray reader = pylon::readerArgument(token);
    token.UserPinRetries = pylon::readUserPinRetries(ctx_.api, reader);
    uint8_t attemptsLeft = 0;
    PYRESULT result = PY_OK;
    {
        // The wait cursor covers only the library call and is gone before any box appears.
        const pylon::WaitCursor busy;
        result = ctx_.api.QC_ChangeUserPin(0, reader.constData(), oldPin.c_str(), newPin.c_str(),
                                           &attemptsLeft);
    }
    bool present = true;
    // Only a result other than success, a wrong PIN or a locked PIN makes the page ask whether a
    // usable token is still present. For those three results present stays true without a query.
    if (result != PY_OK && result != PY_ERR_WRONG_PIN && result != PY_ERR_PIN_LOCKED) {
        present = ctx_.api.hasUsableToken(reader);
    }
    const pylon::PinChangeOutcome outcome =
        pylon::pinChangeOutcome(result, attemptsLeft, ctx_.values.DeviceName, ctx_.texts, present);
    // The outcome decides which fields are emptied: all of them before the notice, or only the old
    // PIN after it, with the focus returned to the old field.
    if (outcome.emptyAll) {
        emptyAll();
    }
    ctx_.boxes.show(this, outcome.notice.text, outcome.notice.icon);
    if (outcome.emptyOld) {
        emptyField(kOld);
        oldRating_->clear();
        fields_[kOld]->setFocus();
    }
    // A failed tag write is not reported: the change stands.
    const bool tagWritten =
        !outcome.writeTag || pylon::writePinChangeTag(ctx_.api, reader) == PY_OK;
    // When a tag had to be written and the write failed, the retry count and the status are not
    // refreshed. Otherwise the count is read again and stored, with 0 on failure, and shown only
    // while the token is present.
    if (tagWritten) {
        int32_t retries = 0;
        const PYRESULT rc = ctx_.api.QC_GetUserPinRetryNum(0, reader.constData(), &retries);
        token.UserPinRetries = rc == PY_OK ? retries : 0;
        if (present) {
            showPinStatus(rc, retries);
        }
    }
    // Lowering the guard lets later edits run the field checks again.
    PinChangeRunning = false;
    updateChangeButton();
}

// Returns at once while a keyboard is marked as shown. Modes 1 and 2 become a SoftKeyboardMode
// variant. Any other mode creates nothing but still sets SoftKeyboardShown, so later calls return
// at once for as long as the flag stays set.
void CChangePINPage::ShowSoftKeyboard() {
    SoftKeyboardState& keyboard = ctx_.keyboard;
    if (keyboard.SoftKeyboardShown) {
        return;
    }
    int32_t mode = 0;
    ctx_.api.QRGetSoftKeyBoardMode(&mode);
    if (mode == 1 || mode == 2) {
        const auto variant = static_cast<pylon::SoftKeyboardMode>(mode);
        auto* board = new CSoftKeyboard(keyboard, variant, this);
        if (!board->isWindow()) {
            board->show();  // inside the main window, below the page
            keyboard.SoftKeyboardShown = true;
            return;
        }
        // Beside or below the window, on the screen that shows this page,
        // so the fields and a refusal box over them stay in sight.
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // What the user reads and presses: the fields, their ratings and
        // the buttons.
        QRect fields;
        // In the form the old and confirmation fields lie on either side of the new one, so the
        // union also covers the new field.
        for (const QWidget* w : std::initializer_list<const QWidget*>{
                 fields_[kOld], fields_[kConfirm], oldRating_, newRating_, change_, hide_}) {
            fields |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        }
        // A refusal box appears centred on the window.
        QMessageBox probe(
            QMessageBox::Warning, QString(),
            ctx_.texts.text(kSection, mode == 1 ? "PY_NUMFORMSKBM" : "PY_FULLFORMSKBM"),
            QMessageBox::Ok);
        QRect box(QPoint(0, 0), probe.sizeHint());
        box.moveCenter(window()->frameGeometry().center());
        // The placement receives the available screen area, the window frame and the area to keep
        // clear, and place returns the position for a keyboard of the given size.
        const pylon::SoftKeyboardPlacement placement(screen->availableGeometry(),
                                                     window()->frameGeometry(), fields | box);
        board->move(placement.place(board->size()));
        board->show();
    }
    keyboard.SoftKeyboardShown = true;
}

void CChangePINPage::restoreSoftKeyboard() {
    // A minimised keyboard comes back when the user goes for a field.
    QWidget* board = ctx_.keyboard.SoftKeyboardWindow.data();
    // A keyboard that was never created or is already gone leaves board null, and nothing happens.
    if (board && (board->isMinimized() || !board->isVisible())) {
        board->showNormal();
        board->raise();
    }
}

// Points the soft keyboard at this window, shows or restores the keyboard, and then puts the focus
// back on the field that asked for it.
void CChangePINPage::OnFieldFocus(pylon::PasswordField* field) {
    ctx_.keyboard.KeyboardTargetWindow = window();
    ShowSoftKeyboard();
    restoreSoftKeyboard();
    field->setFocus();
}

bool CChangePINPage::eventFilter(QObject* watched, QEvent* event) {
    if (isEnter(event)) {
        // Enter on the Hide button hides; anywhere else it is the change
        // command, when the button allows it.
        if (watched == hide_) {
            OnOK();
        } else {
            change_->setFocus();
            change_->setDefault(true);
            if (change_->isEnabled()) {
                OnChangePin();
            }
        }
        // Enter is consumed in every watched object, so neither a field nor a button handles it
        // itself.
        return true;
    }
    const auto it = std::find(fields_.begin(), fields_.end(), watched);
    if (it != fields_.end()) {
        // A focus-in on a field opens the keyboard, and a mouse press on a field brings back a
        // minimised keyboard. Both events still go on to the base filter.
        if (event->type() == QEvent::FocusIn) {
            OnFieldFocus(*it);
        } else if (event->type() == QEvent::MouseButtonPress) {
            restoreSoftKeyboard();
        }
    }
    return CSheetPage::eventFilter(watched, event);
}
