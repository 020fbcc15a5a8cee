/*
 * Shows the token's containers and certificates as a two-level tree, with a read-only pane beside
 * it that holds a container summary or the selected certificate's decoded details. OnSetActive
 * resets the page and calls Reload. Reload reads the container directory into slots_, builds the
 * tree with each item's flags stored as Qt::UserRole data, and selects the first container so that
 * OnSelectionChanged fills the pane. Selecting a present certificate reads its DER bytes into
 * certificate_. View writes those bytes to a file and hands it to the open_ opener, falling back
 * to the details dialog when no viewer opens it; Details opens that dialog directly. The View and
 * Details buttons are enabled only after the selected certificate has been read and decoded.
 */
#include "ccertmanagepage.h"

#include "pages/certdetailsdialog.h"
#include "pages/certtreeimages.h"
#include "platform/controltext.h"
#include "platform/waitcursor.h"
#include "support/certpagetexts.h"
#include "support/logging.h"
#include "support/x509certificate.h"
#include "token/tokenbinding.h"
#include "view/appcontext.h"
#include "view/cqlcspsheet.h"
#include "view/pageset.h"
#include "view/tokenfacts.h"

#include <QColor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Section of ctx_.texts that holds this page's button captions and message texts.
constexpr const char* kSection = "CertManagePage";
// Indices handed to pylon::certTreeImage for the container and certificate icons.
constexpr int kContainerImage = 0;
constexpr int kCertificateImage = 2;

// Reads the flags stored under Qt::UserRole in column 0. A null item, such as an empty current
// item, yields 0, so every flag test on it fails and callers need no separate null check.
uint32_t dataOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toUInt() : 0;
}

}  // namespace

CCertManagePage::CCertManagePage(AppContext& context, QWidget* parent)
    : CSheetPage(parent), ctx_(context) {
    setObjectName(QStringLiteral("certManagePage"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("certTreeWidget"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setIconSize(QSize(16, 16));
    tree_->setExpandsOnDoubleClick(false);  // a double click views the certificate
    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("detailsPlainTextEdit"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    details_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_ = new QPushButton(this);
    view_->setObjectName(QStringLiteral("viewCertButton"));
    view_->setDefault(true);
    // Both buttons start disabled; only OnSelectionChanged enables them, after a successful read
    // and decode.
    view_->setEnabled(false);
    detailsButton_ = new QPushButton(this);
    detailsButton_->setObjectName(QStringLiteral("detailsCertButton"));
    detailsButton_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(detailsButton_);
    buttons->addWidget(view_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(tree_, 1);
    page->addWidget(details_, 1);
    page->addLayout(buttons);

    pylon::applyTexts(ctx_.texts, kSection,
                      {{view_, "IDC_VIEW_CERT"}, {detailsButton_, "IDC_DETAILS_CERT"}});
    // Screen readers name the tree and the details by what they show.
    tree_->setAccessibleName(ctx_.texts.text("PylonView", "IDS_TABTITLE_CERTMGR"));
    details_->setAccessibleName(ctx_.texts.text("CertDetailsDlg", "PY_TITLE"));
    // xdg-open reports in its exit status whether a viewer took the file.
    open_ = [this](const QString& path, std::function<void(const QString&)> failed) {
        auto* viewer = new QProcess(this);
        connect(viewer, &QProcess::finished, this,
                [viewer, failed](int code, QProcess::ExitStatus status) {
                    if (status != QProcess::NormalExit || code != 0) {
                        failed(QStringLiteral("xdg-open ended with %1").arg(code));
                    }
                    viewer->deleteLater();
                });
        connect(viewer, &QProcess::errorOccurred, this, [viewer, failed](QProcess::ProcessError e) {
            // Only a failed start is reported here, because finished is not emitted in that case
            // and nothing else would delete the process.
            if (e == QProcess::FailedToStart) {
                failed(QStringLiteral("xdg-open could not be started"));
                viewer->deleteLater();
            }
        });
        // Output of xdg-open and of the viewer goes to the null device, so it never mixes into the
        // tool's own output.
        viewer->setStandardOutputFile(QProcess::nullDevice());
        viewer->setStandardErrorFile(QProcess::nullDevice());
        viewer->start(QStringLiteral("xdg-open"), {path});
    };

    connect(tree_, &QTreeWidget::currentItemChanged, this, &CCertManagePage::OnSelectionChanged);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &CCertManagePage::ViewCertificate);
    connect(view_, &QPushButton::clicked, this, &CCertManagePage::ViewCertificate);
    connect(detailsButton_, &QPushButton::clicked, this, &CCertManagePage::ShowDetailsDialog);
}

// Records this page as the token's active page, then clears the tree, the pane and the buttons
// before Reload fills them again.
void CCertManagePage::OnSetActive() {
    ctx_.keyboard.close();
    ctx_.token.ActivePageIndex = int(pylon::SheetPage::Cert);
    view_->setEnabled(false);
    detailsButton_->setEnabled(false);
    tree_->clear();
    clearDetails();
    Reload();
}

// Walks up the parent chain to the first CQLCSPSheet and asks whether this page is that sheet's
// active one. A page placed in no sheet counts as inactive, so Reload does nothing for it.
bool CCertManagePage::isActivePage() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* sheet = qobject_cast<CQLCSPSheet*>(up)) {
            return sheet->activePage() == this;
        }
    }
    return false;
}

void CCertManagePage::clearDetails() {
    details_->clear();
    certificate_.clear();
}

void CCertManagePage::Reload() {
    if (!isActivePage()) {
        return;
    }
    const pylon::WaitCursor busy;
    // The result of the query is not checked. The labels follow whatever value twoRsaType holds
    // afterwards, which is 0 unless the call sets it.
    int32_t twoRsaType = 0;
    ctx_.api.QRGetTwoRSAType(&twoRsaType);
    const pylon::CertTreeLabels labels = pylon::certTreeLabels(twoRsaType, ctx_.texts);

    view_->setEnabled(false);
    detailsButton_->setEnabled(false);
    tree_->clear();
    clearDetails();
    // slots_ is emptied before the read, so a failed directory read leaves an empty tree rather
    // than the containers of the previous token.
    slots_.clear();

    if (auto directory =
            pylon::readContainerDirectory(ctx_.api, pylon::readerArgument(ctx_.token))) {
        slots_ = std::move(*directory);
    }
    // The warning period used by markIfDue. As with twoRsaType, the value stays 0 if the call does
    // not set it.
    uint32_t periodDays = 0;
    ctx_.api.QRGetCertExpiredDays(&periodDays);
    const QIcon containerImage = pylon::certTreeImage(kContainerImage);
    const QIcon certificateImage = pylon::certTreeImage(kCertificateImage);
    // Each container becomes an expanded top-level item and each of its entries becomes a child.
    // Both keep their flags in UserRole so that selection handling can tell them apart, and each
    // child is checked for expiry against its container's slot.
    for (const pylon::CertTreeItem& container : pylon::certTree(slots_, labels)) {
        auto* root = new QTreeWidgetItem(tree_, {container.text});
        root->setIcon(0, containerImage);
        root->setData(0, Qt::UserRole, container.data);
        for (const pylon::CertTreeItem& entry : container.children) {
            auto* child = new QTreeWidgetItem(root, {entry.text});
            child->setIcon(0, certificateImage);
            child->setData(0, Qt::UserRole, entry.data);
            markIfDue(child, pylon::slotOf(container.data), periodDays);
        }
        root->setExpanded(true);
    }
    if (QTreeWidgetItem* first = tree_->topLevelItem(0)) {
        tree_->setCurrentItem(first);  // raises OnSelectionChanged
    } else {
        // An empty tree signals no selection change, so the handler is called directly to leave
        // the pane and the buttons in their empty state.
        OnSelectionChanged();
    }
}

// The slot is found by index in slots_. For example, a child of the container whose slot is 2
// looks up the ContainerSlot with index 2 and reads by that slot's raw name, using the key spec
// taken from the child's own flags.
void CCertManagePage::markIfDue(QTreeWidgetItem* item, int slot, uint32_t periodDays) {
    const uint32_t data = dataOf(item);
    const auto found = std::find_if(slots_.begin(), slots_.end(),
                                    [slot](const auto& s) { return s.index == slot; });
    QByteArray der;
    if (!(data & pylon::kPresentCertItem) || found == slots_.end() ||
        pylon::readCertificate(ctx_.api, pylon::readerArgument(ctx_.token), found->name,
                               pylon::keySpecOf(data), der) != pylon::CertRead::Ok) {
        return;  // failures are told when the certificate is selected
    }
    const auto facts = pylon::decodeCertificate(der);
    if (!facts) {
        return;
    }
    // certificateMark decides from notAfter, the current time in seconds since the epoch and the
    // period. An empty mark leaves the item unchanged; otherwise the mark is appended, the text
    // turns red and the tooltip repeats the marked text.
    const QString mark = pylon::certificateMark(ctx_.texts, facts->notAfter,
                                                QDateTime::currentSecsSinceEpoch(), periodDays);
    if (!mark.isEmpty()) {
        item->setText(0, item->text(0) + mark);
        item->setForeground(0, QColor(Qt::red));
        item->setToolTip(0, item->text(0));
    }
}

void CCertManagePage::OnSelectionChanged() {
    view_->setEnabled(false);
    detailsButton_->setEnabled(false);
    // clearDetails also empties certificate_, so View and Details cannot act on the previously
    // selected certificate.
    clearDetails();
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) {
        return;
    }
    const uint32_t data = dataOf(item);
    if (data & pylon::kContainerItem) {
        ShowContainerSummary(item->text(0));
    } else if (data & pylon::kPresentCertItem) {
        const QTreeWidgetItem* container = item->parent();
        // A top-level item carrying the certificate flag has no container to look up, so nothing
        // is shown for it.
        if (!container) {
            return;
        }
        ShowContainerSummary(container->text(0));
        const int slot = pylon::slotOf(dataOf(container));
        const auto found = std::find_if(slots_.begin(), slots_.end(),
                                        [slot](const auto& s) { return s.index == slot; });
        // Only a found slot together with a successful read and decode enables the buttons. Items
        // with neither flag leave the pane empty.
        if (found != slots_.end() && ShowCertificateDetails(found->name, pylon::keySpecOf(data))) {
            view_->setEnabled(true);
            detailsButton_->setEnabled(true);
        }
    }
}

// The entries are the texts of the current item's children, including any expiry mark that
// markIfDue appended, listed under the given container name.
void CCertManagePage::ShowContainerSummary(const QString& containerName) {
    details_->clear();
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) {
        return;
    }
    const pylon::WaitCursor busy;
    QStringList entries;
    for (int i = 0; i < item->childCount(); ++i) {
        entries << item->child(i)->text(0);
    }
    details_->setPlainText(pylon::containerSummary(ctx_.texts, containerName, entries));
}

// Returns true only when the DER bytes were read into certificate_ and decoded. The pane then
// holds the details, followed by a line of days left computed from notAfter against the current
// time.
bool CCertManagePage::ShowCertificateDetails(const QByteArray& containerName, uint32_t keySpec) {
    details_->clear();
    const pylon::WaitCursor busy;
    // Every failure path goes through here: certificate_ is emptied, both buttons are disabled, an
    // error box is shown and false is returned, so the caller enables nothing.
    const auto fail = [this](const char* key) {
        certificate_.clear();
        view_->setEnabled(false);
        detailsButton_->setEnabled(false);
        ctx_.boxes.show(this, ctx_.texts.text(kSection, key), pylon::BoxIcon::Error);
        return false;
    };
    switch (pylon::readCertificate(ctx_.api, pylon::readerArgument(ctx_.token), containerName,
                                   keySpec, certificate_)) {
        case pylon::CertRead::NoMemory:
            return fail("IDS_MEMORY_NOT_ENOUGH");
        case pylon::CertRead::Failed:
            return fail("IDS_CERT_NOT_EXIST");
        case pylon::CertRead::Ok:
            break;
    }
    const auto facts = pylon::decodeCertificate(certificate_);
    if (!facts) {
        return fail("IDS_CERT_INVALID");
    }
    details_->setPlainText(
        pylon::certificateDetails(ctx_.texts, *facts) + QLatin1Char('\n') +
        pylon::daysLeftLine(ctx_.texts, facts->notAfter, QDateTime::currentSecsSinceEpoch()));
    return true;
}

void CCertManagePage::ViewCertificate() {
    // Only the bytes of the selected, decoded certificate are ever written:
    // after a failed read the buffer is empty, not the previous certificate.
    if (!(dataOf(tree_->currentItem()) & pylon::kPresentCertItem) || certificate_.isEmpty()) {
        return;
    }
    const pylon::WaitCursor busy;
    // files_ writes the bytes and returns the path, or nothing on failure. In that case an error
    // box is shown and no viewer is started.
    const auto path = files_.write(certificate_);
    if (!path) {
        ctx_.boxes.show(this, ctx_.texts.text(kSection, "IDS_CREATE_TMPFILE_FAIL"),
                        pylon::BoxIcon::Error);
        return;
    }
    // When no opener is set, the file is written and nothing more happens.
    if (open_) {
        // The failure callback may run after the page is gone, or after certificate_ has changed.
        // It therefore holds a QPointer to the page and its own copy of the bytes.
        QPointer<CCertManagePage> self(this);
        const QByteArray der = certificate_;
        open_(*path, [self, der, path = *path](const QString& why) {
            qCWarning(pylon::lcCert).noquote()
                << "no certificate viewer opened" << path << "(" + why + "); showing the details";
            if (self) {
                self->showDetails(der);
            }
        });
    }
}

void CCertManagePage::ShowDetailsDialog() {
    if ((dataOf(tree_->currentItem()) & pylon::kPresentCertItem) && !certificate_.isEmpty()) {
        showDetails(certificate_);
    }
}

// At most one details dialog is kept: an open one is closed before the new one is made.
// WA_DeleteOnClose deletes each dialog on close, and the QPointer in dialog_ then turns null.
void CCertManagePage::showDetails(const QByteArray& der) {
    if (dialog_) {
        dialog_->close();
    }
    auto* dialog = new CertDetailsDialog(ctx_, der, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Returns null when no dialog is open, or when dialog_ holds a dialog of another class.
CertDetailsDialog* CCertManagePage::detailsDialog() const {
    return qobject_cast<CertDetailsDialog*>(dialog_.data());
}
