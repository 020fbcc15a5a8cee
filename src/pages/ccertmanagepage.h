#pragma once

#include "support/certificatefiles.h"
#include "support/containerdirectory.h"
#include "view/sheetpage.h"

#include <QByteArray>

#include <functional>
#include <vector>

struct AppContext;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The certificate page: the token's containers and certificates in a tree,
// a summary or a certificate's details beside it, and the View command that
// opens the selected certificate in the desktop's viewer.
class CCertManagePage : public CSheetPage {
    Q_OBJECT
public:
    // Hands a written ".cer" file to the desktop; tests put their own in.
    using CertificateOpener = std::function<bool(const QString& path)>;

    CCertManagePage(AppContext& context, QWidget* parent);

    void OnSetActive() override;
    // Re-reads the tree from the token; only while this page is the
    // sheet's active one.
    void Reload();
    void ViewCertificate();

    void setCertificateOpener(CertificateOpener opener) { open_ = std::move(opener); }
    const pylon::CertificateFiles& certificateFiles() const { return files_; }

private:
    void OnSelectionChanged();
    void ShowContainerSummary(const QString& containerName);
    bool ShowCertificateDetails(const QByteArray& containerName, uint32_t keySpec);
    void clearDetails();
    bool isActivePage() const;

    AppContext& ctx_;
    QTreeWidget* tree_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QPushButton* view_ = nullptr;
    std::vector<pylon::ContainerSlot> slots_;  // of the last Reload, for the raw names
    QByteArray certificate_;                   // the certificate read last, as DER
    pylon::CertificateFiles files_;
    CertificateOpener open_;
};
