#pragma once

#include "view/sheetpage.h"

struct AppContext;

// The PIN management page; the PIN change itself comes later.
class CChangePINPage : public CSheetPage {
    Q_OBJECT
public:
    CChangePINPage(AppContext& context, QWidget* parent);

    void OnSetActive() override;

private:
    AppContext& ctx_;
};
