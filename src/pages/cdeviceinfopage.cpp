/*
 * Builds and fills the device page. The constructor lays out five read-only rows (label, model,
 * total size, free size, serial) with a rename button and a hide button, and takes the captions
 * from the text source. OnSetActive reads the chosen token from the shared context each time the
 * page is shown and rewrites every row, blanking them when no device is present. OnChangeLabel
 * runs the rename dialog and writes the new label with the typed PIN. It reports the result, then
 * rereads the retry counter and label and calls OnSetActive, so the page ends up showing whichever
 * token is chosen at that moment.
 */
#include "cdeviceinfopage.h"

#include "pages/cchangelabeldlg.h"
#include "platform/controltext.h"
#include "platform/waitcursor.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cardidentifier.h"
#include "view/deviceinfotexts.h"
#include "view/pageset.h"
#include "view/textfit.h"
#include "view/tokenfacts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The text-source section for this page; every text lookup in this file passes it.
constexpr const char* kSection = "DeviceInfoPage";

// Read-only, so no input limit: QLineEdit would cut what the page sets
// (a 62-character card identifier) where an edit limit only stops typing.
QLineEdit* readOnlyField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    return field;
}

// Long translations wrap instead of widening the page.
QLabel* caption(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

CDeviceInfoPage::CDeviceInfoPage(AppContext& context, QWidget* parent)
    : CSheetPage(parent), ctx_(context) {
    setObjectName(QStringLiteral("deviceInfoPage"));
    labelCaption_ = caption("labelCaptionLabel", this);
    label_ = readOnlyField("labelLineEdit", this);
    typeCaption_ = caption("typeCaptionLabel", this);
    type_ = readOnlyField("typeLineEdit", this);
    totalCaption_ = caption("totalSizeCaptionLabel", this);
    totalSize_ = readOnlyField("totalSizeLineEdit", this);
    freeCaption_ = caption("freeSizeCaptionLabel", this);
    freeSize_ = readOnlyField("freeSizeLineEdit", this);
    serialCaption_ = caption("serialCaptionLabel", this);
    serial_ = readOnlyField("serialLineEdit", this);
    changeLabel_ = new QPushButton(this);
    changeLabel_->setObjectName(QStringLiteral("changeLabelButton"));
    hide_ = new QPushButton(this);
    hide_->setObjectName(QStringLiteral("hideButton"));

    auto* form = new QFormLayout;
    form->addRow(labelCaption_, label_);
    form->addRow(typeCaption_, type_);
    form->addRow(totalCaption_, totalSize_);
    form->addRow(freeCaption_, freeSize_);
    form->addRow(serialCaption_, serial_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(changeLabel_);
    buttons->addStretch(1);
    buttons->addWidget(hide_);
    auto* page = new QVBoxLayout(this);
    page->addLayout(form);
    page->addStretch(1);
    page->addLayout(buttons);

    pylon::applyTexts(ctx_.texts, kSection,
                      {{labelCaption_, "IDC_STATIC_DEV_FORMAT_OR_USERNAME"},
                       {totalCaption_, "IDC_TOTAL_STATIC"},
                       {freeCaption_, "IDC_STATIC_FREE_SIZE"},
                       {serialCaption_, "IDC_STATIC_DEV_SERIAL_NUM"},
                       {typeCaption_, "IDC_TYPE_STATIC"}});
    // Screen readers name each field by its caption, without the colon.
    for (const auto& [captionLabel, field] :
         {std::pair{labelCaption_, label_}, std::pair{typeCaption_, type_},
          std::pair{totalCaption_, totalSize_}, std::pair{freeCaption_, freeSize_},
          std::pair{serialCaption_, serial_}}) {
        // The buddy link lets the caption's mnemonic move the focus into its field.
        captionLabel->setBuddy(field);
        QString name = captionLabel->text().trimmed();
        // Strips every trailing ASCII or full-width colon after trimming, so "Serial number:" and
        // "Serial number：" both give "Serial number".
        while (name.endsWith(u':') || name.endsWith(u'\uff1a')) {
            name.chop(1);
        }
        field->setAccessibleName(name);
    }
    // The hide caption is fitted to one line of the button's width rather than set as is.
    pylon::setFittedText(hide_, ctx_.texts.text(kSection, "IDS_HIDE", pylon::kShortLabelBytes),
                         pylon::lineWidthFor(hide_));

    connect(changeLabel_, &QPushButton::clicked, this, &CDeviceInfoPage::OnChangeLabel);
    connect(hide_, &QPushButton::clicked, this, &CDeviceInfoPage::OnOK);
}

void CDeviceInfoPage::OnSetActive() {
    // Any open on-screen keyboard is closed whenever this page is shown.
    ctx_.keyboard.close();
    // The busy cursor lasts until the method returns, which covers the card identifier read below.
    const pylon::WaitCursor busy;
    const CurrentToken& token = ctx_.token;
    // Records this page as the active one in the shared token state.
    ctx_.token.ActivePageIndex = int(pylon::SheetPage::DeviceInfo);

    // This default caption is shown as is when no device is present; otherwise labelRowFor may
    // replace it depending on the token's app flags.
    const QString rowCaption =
        ctx_.texts.text(kSection, "IDC_STATIC_DEV_FORMAT_OR_USERNAME", pylon::kShortLabelBytes);
    pylon::setFittedText(changeLabel_,
                         ctx_.texts.text(kSection, "IDS_CHANGE_LABEL", pylon::kShortLabelBytes),
                         pylon::lineWidthFor(changeLabel_));
    QString type, totalSize, freeSize, serial;
    // With no device, renaming is disabled and the label row is reset; the four other fields get
    // the empty strings declared above.
    if (token.DeviceCount == 0) {
        changeLabel_->setEnabled(false);
        label_->clear();
        pylon::setControlText(labelCaption_, rowCaption);
    } else {
        const pylon::LabelRow row =
            pylon::labelRowFor(token.AppFlags, token.Label, ctx_.kept, rowCaption);
        pylon::setControlText(labelCaption_, row.caption);
        pylon::setControlText(label_, row.label);
        changeLabel_->setEnabled(row.canChange);

        // The serial text combines the identifier read live from the reader with the serial number
        // already stored in the token.
        serial = pylon::serialTextFor(
            pylon::readCardIdentifier(ctx_.api, pylon::readerArgument(token)), token.SerialNumber);
        // One byte word serves both size rows, so they always use the same unit text.
        const QString byteWord = ctx_.texts.text(kSection, "IDS_BYTE");
        freeSize = pylon::sizeTextFor(token.FreeSize, byteWord);
        totalSize = pylon::sizeTextFor(token.TotalSize, byteWord);
        type = pylon::modelTextFor(token.DeviceType, ctx_.values.DeviceName, ctx_.texts);
    }
    // These run on both branches, so a pass with no device also clears values left from an earlier
    // token.
    type_->setText(type);
    totalSize_->setText(totalSize);
    freeSize_->setText(freeSize);
    serial_->setText(serial);
}

void CDeviceInfoPage::OnOK() {
    hideWindow();
}

void CDeviceInfoPage::OnChangeLabel() {
    CurrentToken& token = ctx_.token;
    // The dialog's loop runs the arrivals and removals, which may choose
    // another token: the label goes to the token the PIN was typed for, and
    // the page then shows whichever token is chosen when the dialog closes.
    const QByteArray renamed = pylon::readerArgument(token);

    CChangeLabelDlg dialog(ctx_, this);
    // The retry counter is refreshed for the reader being renamed before the dialog runs, because
    // the dialog itself may change the chosen token.
    token.UserPinRetries = pylon::readUserPinRetries(ctx_.api, renamed);
    if (dialog.exec() == QDialog::Accepted) {
        const pylon::WaitCursor busy;
        QByteArray pin = dialog.pinBytes();
        const QByteArray label = dialog.labelBytes();
        uint8_t attemptsLeft = 0;
        // The result code and the attempts left after the write decide which notice text and icon
        // are shown.
        const PYRESULT rc = ctx_.api.QC_WriteLabel(0, renamed.constData(), pin.constData(),
                                                   label.constData(), &attemptsLeft);
        // The PIN bytes are overwritten with zeros as soon as the write call returns, before the
        // notice is built.
        pin.fill('\0');
        const pylon::Notice notice =
            pylon::labelWriteNotice(rc, attemptsLeft, ctx_.values.DeviceName, ctx_.texts);
        ctx_.boxes.show(this, notice.text, notice.icon);
    }

    // Also after a cancel: the counter and label may have moved meanwhile.
    const pylon::WaitCursor busy;
    // The reader argument is taken again because the chosen token may now differ from the renamed
    // one.
    const QByteArray chosen = pylon::readerArgument(token);
    token.UserPinRetries = pylon::readUserPinRetries(ctx_.api, chosen);
    if (pylon::hasUserApp(token.AppFlags)) {
        // If the label cannot be read, the flags become unknown, and the OnSetActive call below
        // then builds the label row from that state.
        if (!pylon::readTokenLabel(ctx_.api, chosen, token.Label)) {
            token.AppFlags = CurrentToken::kFlagsUnknown;
        }
    }
    // Repaints every row from the refreshed token state.
    OnSetActive();
}
