#pragma once

#include "token/tokenapi.h"
#include "view/sheetpage.h"

#include <array>

struct AppContext;
class QLabel;
class QPushButton;

namespace pylon {
class PasswordField;
}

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
    void hideEvent(QHideEvent* event) override;

private:
    void OnFieldChanged(int field, bool inserted);
    void OnFieldFocus(pylon::PasswordField* field);
    void updateChangeButton();
    void emptyField(int field);
    void emptyAll();
    // Attempts left, allowed length and the locked state, from the token.
    void showPinStatus(PYRESULT retriesResult, int32_t retries);
    void restoreSoftKeyboard();

    AppContext& ctx_;
    std::array<pylon::PasswordField*, 3> fields_{};  // old PIN, new PIN, confirmation
    std::array<QLabel*, 3> captions_{};
    QLabel* oldRating_ = nullptr;
    QLabel* newRating_ = nullptr;
    QLabel* attempts_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* locked_ = nullptr;
    QLabel* tip_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* hide_ = nullptr;
    // While set, a field change only re-evaluates the change button: the
    // change command and the activation empty fields themselves.
    bool PinChangeRunning = false;
};
