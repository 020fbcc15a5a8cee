#pragma once

#include <QByteArray>
#include <QDialog>

#include <functional>

struct AppContext;
class QPlainTextEdit;
class QPushButton;

// A certificate's details, shown by the tool itself (from the page's
// Details button, or when no viewer opens the certificate), with Export...
// to a .cer (DER) or .pem file the user chooses.
class CertDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // Asks where to export; empty for cancel. Tests put their own in.
    using FileChooser = std::function<QString(QWidget* parent, const QString& caption)>;

    CertDetailsDialog(AppContext& context, QByteArray der, QWidget* parent);

    void setFileChooser(FileChooser chooser) { choose_ = std::move(chooser); }
    void exportCertificate();
    QString detailsText() const;

private:
    AppContext& ctx_;
    QByteArray der_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* export_ = nullptr;
    FileChooser choose_;
};
