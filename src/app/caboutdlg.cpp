/*
 * Builds the About dialog: an icon and five selectable plain-text labels stacked beside it, with
 * an OK button below that accepts the dialog. The constructor creates every widget and layout
 * first and calls OnInitDialog last, which fills the title, the labels and the button from section
 * "AboutDlg" of the context's texts. The address and URL labels are given the long byte limit,
 * while the company, mail and phone labels are given the short one.
 */
#include "caboutdlg.h"

#include "app/appicon.h"
#include "platform/controltext.h"
#include "view/appcontext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps a language-file string from being read as rich text, and mouse selection lets
// the user copy an address or number.
QLabel* makeLabel(const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// Every label and the button are children of the dialog, so it deletes them. ctx_ is only a
// reference, so the context must outlive the dialog.
CAboutDlg::CAboutDlg(const AppContext& context, QWidget* parent)
    : QDialog(parent),
      ctx_(context),
      address_(makeLabel("addressLabel", this)),
      company_(makeLabel("companyLabel", this)),
      email_(makeLabel("emailLabel", this)),
      phone_(makeLabel("phoneLabel", this)),
      url_(makeLabel("urlLabel", this)),
      ok_(new QPushButton(this)) {
    ok_->setObjectName(QStringLiteral("okButton"));
    // Enter presses OK.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    // The compiled-in icon, drawn at 32 x 32.
    icon->setPixmap(pylon::appIcon().pixmap(32, 32));

    auto* texts = new QVBoxLayout;
    for (QLabel* label : {address_, company_, email_, phone_, url_}) {
        texts->addWidget(label);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // Called last, since it writes into every label and the button created above.
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    constexpr const char* kSection = "AboutDlg";
    setWindowTitle(ctx_.texts.text(kSection, "ABOUT_DLG_TITLE"));
    // Each applyTexts call passes the byte limit its labels share, which is why the address and
    // URL are set apart from the other three.
    pylon::applyTexts(ctx_.texts, kSection, {{address_, "IDC_STATIC_ADDR"}},
                      pylon::kLongLabelBytes);
    pylon::applyTexts(ctx_.texts, kSection,
                      {{company_, "IDC_STATIC_MXRANAME"},
                       {email_, "IDC_STATIC_MXRAEMAIL"},
                       {phone_, "IDC_STATIC_MXRATEL"}},
                      pylon::kShortLabelBytes);
    pylon::applyTexts(ctx_.texts, kSection, {{url_, "IDC_STATIC_URL"}}, pylon::kLongLabelBytes);
    ok_->setText(ctx_.texts.text(kSection, "IDOK"));
}
