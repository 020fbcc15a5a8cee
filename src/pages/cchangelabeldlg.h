#pragma once

#include <QByteArray>
#include <QDialog>

struct AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pylon {
class PasswordField;
}

// Asks for the user PIN and the new label of the chosen token. The PIN is
// emptied when the dialog closes without being accepted, and the dialog
// closes so when the window it belongs to hides.
class CChangeLabelDlg : public QDialog {
    Q_OBJECT
public:
    CChangeLabelDlg(AppContext& context, QWidget* parent);

    // The entries as the library receives them (UTF-8, within their limits).
    QByteArray labelBytes() const;
    QByteArray pinBytes() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateOkButton();

    AppContext& ctx_;
    QLabel* pinCaption_ = nullptr;
    pylon::PasswordField* pin_ = nullptr;
    QLabel* labelCaption_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLabel* tip_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
