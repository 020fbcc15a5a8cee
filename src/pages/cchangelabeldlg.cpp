#include "cchangelabeldlg.h"

#include "platform/controltext.h"
#include "support/textsource.h"
#include "view/appcontext.h"
#include "view/bytelimitvalidator.h"
#include "view/labelrules.h"
#include "view/passwordfield.h"
#include "view/textfit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kSection = "ChangeLabelDlg";
constexpr std::size_t kCaptionBytes = 128;

QLineEdit* limitedField(const char* name, int maxBytes, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    // Characters are at least one byte each, so this only speeds up the
    // common case; the validator holds the byte limit.
    field->setMaxLength(maxBytes);
    field->setValidator(new pylon::Utf8ByteLimitValidator(maxBytes, field));
    return field;
}

// Wide enough to show a whole label of kLabelMaxBytes: ten CJK characters
// (three bytes each) and two more, or as many average Latin characters.
void fitWholeLabel(QLineEdit* field) {
    const QFontMetrics metrics = field->fontMetrics();
    const QString widest = QString(10, QChar(0x6C49)) + QStringLiteral("WW");
    const int needed = std::max(metrics.horizontalAdvance(widest),
                                metrics.averageCharWidth() * pylon::kLabelMaxBytes);
    // The natural hint is sized for 17 "x"; the frame and margins around it stay.
    const int natural = metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    field->setMinimumWidth(field->sizeHint().width() + std::max(0, needed - natural));
}

QLabel* caption(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

CChangeLabelDlg::CChangeLabelDlg(AppContext& context, QWidget* parent)
    : QDialog(parent), ctx_(context) {
    setObjectName(QStringLiteral("changeLabelDialog"));
    pinCaption_ = caption("pinCaptionLabel", this);
    pin_ = new pylon::PasswordField(pylon::kPinFieldMaxBytes, this);
    pin_->setObjectName(QStringLiteral("pinLineEdit"));
    labelCaption_ = caption("labelCaptionLabel", this);
    label_ = limitedField("labelLineEdit", pylon::kLabelMaxBytes, this);
    fitWholeLabel(label_);
    tip_ = new QLabel(this);
    tip_->setObjectName(QStringLiteral("tipLabel"));
    tip_->setWordWrap(true);
    ok_ = new QPushButton(this);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));

    // Screen readers name each field by its caption.
    pinCaption_->setBuddy(pin_);
    labelCaption_->setBuddy(label_);
    auto* form = new QFormLayout;
    form->addRow(pinCaption_, pin_);
    form->addRow(labelCaption_, label_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(tip_);
    layout->addLayout(buttons);

    pylon::applyTexts(ctx_.texts, kSection,
                      {{pinCaption_, "IDC_STATIC_PIN"}, {labelCaption_, "IDC_STATIC_LABEL"}});
    for (const auto& [button, key] : {std::pair{ok_, "IDOK"}, std::pair{cancel_, "IDCANCEL"}}) {
        pylon::setFittedText(button, ctx_.texts.text(kSection, key, pylon::kShortLabelBytes),
                             pylon::lineWidthFor(button, pylon::kLineChars / 2));
    }
    setWindowTitle(pylon::compose("%s%s%s",
                                  {ctx_.texts.text(kSection, "IDS_REVISE"), ctx_.values.DeviceName,
                                   ctx_.texts.text(kSection, "IDS_NAME")},
                                  kCaptionBytes));
    pylon::applyTexts(ctx_.texts, kSection, {{tip_, "IDS_TIPS_VESPRIN"}}, pylon::kMessageTextBytes);

    connect(pin_, &pylon::PasswordField::edited, this, &CChangeLabelDlg::updateOkButton);
    connect(label_, &QLineEdit::textChanged, this, &CChangeLabelDlg::updateOkButton);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    updateOkButton();
    if (parent) {
        parent->window()->installEventFilter(this);
    }
}

bool CChangeLabelDlg::eventFilter(QObject* watched, QEvent* event) {
    // The window it belongs to went to the tray: no PIN waits in a dialog
    // nobody sees.
    if (event->type() == QEvent::Hide && watched != this && isVisible()) {
        reject();
    }
    return QDialog::eventFilter(watched, event);
}

void CChangeLabelDlg::hideEvent(QHideEvent* event) {
    // An accepted PIN is still read by the caller once the dialog is closed.
    if (result() != QDialog::Accepted) {
        pin_->clearSecret();
    }
    QDialog::hideEvent(event);
}

QByteArray CChangeLabelDlg::labelBytes() const {
    return label_->text().toUtf8();
}

QByteArray CChangeLabelDlg::pinBytes() const {
    return pin_->secret().toUtf8();
}

void CChangeLabelDlg::updateOkButton() {
    ok_->setEnabled(pylon::labelDialogAcceptable(
        label_->text(), pin_->secret(), ctx_.values.MinPinLength, ctx_.values.MaxPinLength));
}
