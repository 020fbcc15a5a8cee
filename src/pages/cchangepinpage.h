#pragma once

#include "view/sheetpage.h"

#include <array>

struct AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

// The PIN page: changes the user PIN of the chosen token, rates the entries
// while they are typed, enforces the soft-keyboard policy, and opens the
// on-screen keyboard when a PIN field gains the focus.
class CChangePINPage : public CSheetPage {
    Q_OBJECT
public:
    CChangePINPage(AppContext& context, QWidget* parent);

    void OnSetActive() override;
    void OnOK();
    void OnChangePin();
    void ShowSoftKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFieldChanged();
    void OnFieldFocus(QLineEdit* field);
    void updateChangeButton();
    void emptyField(int field);

    AppContext& ctx_;
    std::array<QLineEdit*, 3> fields_{};  // old PIN, new PIN, confirmation
    std::array<QLabel*, 3> captions_{};
    QLabel* oldRating_ = nullptr;
    QLabel* newRating_ = nullptr;
    QLabel* tip_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* hide_ = nullptr;
    // While set, a field change only re-evaluates the change button: the
    // change command and the activation empty fields themselves.
    bool PinChangeRunning = false;
};
