#pragma once

#include "view/sheetpage.h"

struct AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

// The device page: label, model, sizes and serial of the chosen token, and
// the rename command.
class CDeviceInfoPage : public CSheetPage {
    Q_OBJECT
public:
    CDeviceInfoPage(AppContext& context, QWidget* parent);

    void OnSetActive() override;
    void OnChangeLabel();
    void OnOK();

private:
    AppContext& ctx_;
    QLabel* labelCaption_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLabel* typeCaption_ = nullptr;
    QLineEdit* type_ = nullptr;
    QLabel* totalCaption_ = nullptr;
    QLineEdit* totalSize_ = nullptr;
    QLabel* freeCaption_ = nullptr;
    QLineEdit* freeSize_ = nullptr;
    QLabel* serialCaption_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QPushButton* changeLabel_ = nullptr;
    QPushButton* hide_ = nullptr;
};
