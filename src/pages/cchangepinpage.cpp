#include "cchangepinpage.h"

#include "app/appcontext.h"
#include "app/softkeyboard.h"
#include "app/softkeyboardplacement.h"
#include "platform/controltext.h"
#include "platform/waitcursor.h"
#include "support/pinchangetag.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/bytelimitvalidator.h"
#include "view/labelrules.h"
#include "view/pinrules.h"
#include "view/secretbytes.h"
#include "view/tokenfacts.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kSection = "ChangePINPage";
constexpr int kOld = static_cast<int>(pylon::PinField::Old);
constexpr int kNew = static_cast<int>(pylon::PinField::New);
constexpr int kConfirm = static_cast<int>(pylon::PinField::Confirm);

QLineEdit* pinField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setEchoMode(QLineEdit::Password);
    // Characters are at least one byte each; the validator holds the limit
    // in bytes, as the library's buffers count them.
    field->setMaxLength(pylon::kPinFieldMaxBytes);
    field->setValidator(new pylon::Utf8ByteLimitValidator(pylon::kPinFieldMaxBytes, field));
    return field;
}

QLabel* caption(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The entries as the libraries take them, wiped when the holder goes.
struct PinTexts {
    explicit PinTexts(const std::array<QLineEdit*, 3>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            bytes[i].assign(fields[i]->text());
        }
    }
    pylon::PinEntries entries() const { return {&bytes[0], &bytes[1], &bytes[2]}; }

    std::array<pylon::SecretBytes, 3> bytes;
};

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
    oldRating_ = caption("oldPinRatingLabel", this);
    newRating_ = caption("newPinRatingLabel", this);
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
    page->addLayout(form);
    page->addWidget(tip_);
    page->addStretch(1);
    page->addLayout(buttons);

    change_->setEnabled(false);
    pylon::applyTexts(ctx_.texts, kSection,
                      {{hide_, "IDS_HIDE"}, {change_, "IDC_BUTTON_CHANGE_PIN"}});
    pylon::applyTexts(ctx_.texts, kSection, {{tip_, "IDS_TIPS_VESPRIN"}}, pylon::kLongLabelBytes);

    for (QLineEdit* field : fields_) {
        connect(field, &QLineEdit::textChanged, this, &CChangePINPage::OnFieldChanged);
        field->installEventFilter(this);
    }
    change_->installEventFilter(this);
    hide_->installEventFilter(this);
    connect(change_, &QPushButton::clicked, this, &CChangePINPage::OnChangePin);
    connect(hide_, &QPushButton::clicked, this, &CChangePINPage::OnOK);
}

void CChangePINPage::OnSetActive() {
    ctx_.keyboard.destroyWindow();
    const pylon::WaitCursor busy;
    ctx_.token.ActivePageIndex = 1;
    pylon::applyTexts(ctx_.texts, kSection,
                      {{captions_[kOld], "IDS_OLD_USER_PIN"},
                       {captions_[kNew], "IDS_NEW_USER_PIN"},
                       {captions_[kConfirm], "IDS_CONFIRM_NEW_USER_PIN"},
                       {change_, "IDS_CHANGE_USER_PIN"}});
    // Emptying must not run the soft-keyboard policy on what is being
    // thrown away (a field typed earlier would be refused with a message).
    PinChangeRunning = true;
    for (int field = kOld; field <= kConfirm; ++field) {
        emptyField(field);
    }
    PinChangeRunning = false;
    // The sheet gives a field the focus before it announces the page, so the
    // keyboard closed above is reopened once the activation is over, as the
    // focus notification would.
    QTimer::singleShot(0, this, [this] {
        for (QLineEdit* field : fields_) {
            if (field->hasFocus()) {
                OnFieldFocus(field);
            }
        }
    });
}

void CChangePINPage::OnOK() {
    hideWindow();
    ctx_.keyboard.destroyWindow();
}

void CChangePINPage::emptyField(int field) {
    fields_[static_cast<std::size_t>(field)]->clear();
}

void CChangePINPage::updateChangeButton() {
    const PinTexts pins(fields_);
    change_->setEnabled(pylon::pinLengthsAllowed(pins.entries(), ctx_.values.MinPinLength,
                                                 ctx_.values.MaxPinLength));
}

void CChangePINPage::OnFieldChanged() {
    if (!PinChangeRunning) {
        const PinTexts pins(fields_);
        const pylon::PinFieldCheck check =
            pylon::checkPinFields(ctx_.api, pins.entries(), ctx_.keyboard.SoftKeyboardInput);
        if (check.oldRatingKey) {
            pylon::applyTexts(ctx_.texts, kSection, {{oldRating_, check.oldRatingKey}});
        }
        if (check.newRatingKey) {
            pylon::applyTexts(ctx_.texts, kSection, {{newRating_, check.newRatingKey}});
        }
        if (!check.allRated()) {
            ctx_.boxes.show(this, ctx_.texts.text(kSection, check.messageKey),
                            pylon::BoxIcon::Warning);
            // The emptying raises a new check, which settles the button.
            emptyField(check.stoppedAt);
            return;
        }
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
    PinChangeRunning = true;
    const PinTexts pins(fields_);
    const pylon::SecretBytes& oldPin = pins.bytes[kOld];
    const pylon::SecretBytes& newPin = pins.bytes[kNew];
    if (!(pins.bytes[kConfirm] == newPin)) {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "IDS_NEW_PIN_NOT_EQUAL"),
                        pylon::BoxIcon::Warning);
        change_->setEnabled(false);
        emptyField(kNew);
        emptyField(kConfirm);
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
        const pylon::WaitCursor busy;
        result = ctx_.api.QC_ChangeUserPin(0, reader.constData(), oldPin.c_str(), newPin.c_str(),
                                           &attemptsLeft);
    }
    const pylon::PinChangeOutcome outcome =
        pylon::pinChangeOutcome(result, attemptsLeft, ctx_.values.DeviceName, ctx_.texts);
    if (outcome.emptyAll) {
        for (int field = kOld; field <= kConfirm; ++field) {
            emptyField(field);
        }
    }
    ctx_.boxes.show(this, outcome.notice.text, outcome.notice.icon);
    if (outcome.emptyOld) {
        emptyField(kOld);
        fields_[kOld]->setFocus();
    }
    // A failed tag write is not reported: the change stands.
    const bool tagWritten =
        !outcome.writeTag || pylon::writePinChangeTag(ctx_.api, reader) == PY_OK;
    if (tagWritten) {
        token.UserPinRetries = pylon::readUserPinRetries(ctx_.api, reader);
    }
    PinChangeRunning = false;
}

void CChangePINPage::ShowSoftKeyboard() {
    SoftKeyboardState& keyboard = ctx_.keyboard;
    if (keyboard.SoftKeyboardShown) {
        return;
    }
    int32_t mode = 0;
    ctx_.api.QRGetSoftKeyBoardMode(&mode);
    if (mode == 1 || mode == 2) {
        const auto variant = static_cast<pylon::SoftKeyboardMode>(mode);
        auto* window = new CSoftKeyboard(keyboard, variant, this);
        // Placed on the screen that shows this page, then kept inside its
        // work area (panels, a second monitor's origin, a small screen).
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QPoint wanted =
            pylon::softKeyboardPosition(variant, screen->geometry(), window->size());
        window->move(pylon::keptInside(wanted, window->size(), screen->availableGeometry()));
        window->show();
    }
    keyboard.SoftKeyboardShown = true;
}

void CChangePINPage::OnFieldFocus(QLineEdit* field) {
    ctx_.keyboard.KeyboardTargetWindow = window();
    ShowSoftKeyboard();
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
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        const auto it = std::find(fields_.begin(), fields_.end(), watched);
        if (it != fields_.end()) {
            OnFieldFocus(*it);
        }
    }
    return CSheetPage::eventFilter(watched, event);
}
