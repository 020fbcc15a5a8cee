#pragma once

#include "view/sheetpage.h"

struct AppContext;

// The web settings page; the URL list comes later.
class CWebSetPage : public CSheetPage {
    Q_OBJECT
public:
    CWebSetPage(AppContext& context, QWidget* parent);

    void OnSetActive() override;

private:
    AppContext& ctx_;
};
