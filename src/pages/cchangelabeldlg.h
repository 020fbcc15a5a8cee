#pragma once

#include <QByteArray>
#include <QDialog>

struct AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user PIN and the new label of the chosen token.
class CChangeLabelDlg : public QDialog {
    Q_OBJECT
public:
    CChangeLabelDlg(AppContext& context, QWidget* parent);

    // The entries as the library receives them (UTF-8, within their limits).
    QByteArray labelBytes() const;
    QByteArray pinBytes() const;

private:
    void updateOkButton();

    AppContext& ctx_;
    QLabel* pinCaption_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QLabel* labelCaption_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLabel* tip_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
