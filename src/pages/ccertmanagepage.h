#pragma once

#include "support/certificatefiles.h"
#include "support/containerdirectory.h"
#include "view/sheetpage.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <vector>

struct AppContext;
class CertDetailsDialog;
class QDialog;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The certificate page: the token's containers and certificates in a tree,
// a summary or a certificate's details beside it, the View command that
// opens the selected certificate in the desktop's viewer (our own details
// dialog when no viewer opens it), and Details for that dialog at once.
class CCertManagePage : public CSheetPage {
    Q_OBJECT
public:
    // Hands a written ".cer" file to the desktop's viewer and calls failed
    // (with the reason) when none opens it; tests put their own in.
    using CertificateOpener =
        std::function<void(const QString& path, std::function<void(const QString&)> failed)>;

    CCertManagePage(AppContext& context, QWidget* parent);

    void OnSetActive() override;
    // Re-reads the tree from the token; only while this page is the
    // sheet's active one.
    void Reload();
    void ViewCertificate();
    void ShowDetailsDialog();
    CertDetailsDialog* detailsDialog() const;

    void setCertificateOpener(CertificateOpener opener) { open_ = std::move(opener); }
    const pylon::CertificateFiles& certificateFiles() const { return files_; }

private:
    void OnSelectionChanged();
    void ShowContainerSummary(const QString& containerName);
    bool ShowCertificateDetails(const QByteArray& containerName, uint32_t keySpec);
    void clearDetails();
    void showDetails(const QByteArray& der);
    // Marks a certificate item that has expired or is due within periodDays.
    void markIfDue(QTreeWidgetItem* item, int slot, uint32_t periodDays);
    bool isActivePage() const;

    AppContext& ctx_;
    QTreeWidget* tree_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QPushButton* view_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QPointer<QDialog> dialog_;
    std::vector<pylon::ContainerSlot> slots_;  // of the last Reload, for the raw names
    QByteArray certificate_;                   // the certificate read last, as DER
    pylon::CertificateFiles files_;
    CertificateOpener open_;
};
