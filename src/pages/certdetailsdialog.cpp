/*
 * Shows a certificate's details as read-only text in a fixed-width font without wrapping, and
 * offers to export it. The constructor parses the DER bytes once. If parsing fails, the text area
 * shows the invalid-certificate message and Export is disabled. Export asks the file chooser for a
 * path and writes the stored DER bytes there. setFileChooser can replace the default chooser. A
 * failed write is logged and reported in a box.
 */
#include "certdetailsdialog.h"

#include "platform/controltext.h"
#include "support/certificatedetails.h"
#include "support/logging.h"
#include "support/textsource.h"
#include "view/appcontext.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kSection = "CertDetailsDlg";

}  // namespace

CertDetailsDialog::CertDetailsDialog(AppContext& context, QByteArray der, QWidget* parent)
    : QDialog(parent), ctx_(context), der_(std::move(der)) {
    setObjectName(QStringLiteral("certDetailsDialog"));
    setWindowTitle(ctx_.texts.text(kSection, "PY_TITLE", pylon::kShortLabelBytes));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("certDetailsText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setAccessibleName(windowTitle());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    export_ = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    export_->setObjectName(QStringLiteral("exportButton"));
    pylon::applyTexts(ctx_.texts, kSection, {{export_, "PY_EXPORT"}});
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, &CertDetailsDialog::exportCertificate);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addWidget(buttons);
    resize(800, 520);

    // The details are built against the clock at construction time and are not refreshed while the
    // dialog stays open.
    if (const auto details = pylon::readCertificateDetails(der_)) {
        text_->setPlainText(pylon::certificateDetailsText(ctx_.texts, *details,
                                                          QDateTime::currentSecsSinceEpoch()));
    } else {
        // This message comes from the certificate page's section, not from this dialog's section.
        text_->setPlainText(ctx_.texts.text("CertManagePage", "IDS_CERT_INVALID"));
        export_->setEnabled(false);
    }
    // The default chooser proposes certificate.cer with DER and PEM filters; setFileChooser can
    // replace it after construction.
    choose_ = [](QWidget* owner, const QString& caption) {
        return QFileDialog::getSaveFileName(owner, caption, QStringLiteral("certificate.cer"),
                                            QStringLiteral("DER (*.cer *.der);;PEM (*.pem)"));
    };
}

QString CertDetailsDialog::detailsText() const {
    return text_->toPlainText();
}

void CertDetailsDialog::exportCertificate() {
    // A missing chooser counts as a cancel. The caption has its ampersands removed so the button's
    // mnemonic marker does not show up in the file dialog's title.
    const QString path =
        choose_ ? choose_(this, export_->text().remove(QLatin1Char('&'))) : QString();
    // An empty path means the user cancelled, so nothing is written and no message appears.
    if (path.isEmpty()) {
        return;
    }
    if (!pylon::exportCertificate(der_, path)) {
        qCWarning(pylon::lcCert).noquote() << "certificate export to" << path << "failed";
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "PY_EXPORT_FAILED"), pylon::BoxIcon::Error);
    }
}
