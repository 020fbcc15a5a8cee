#pragma once

#include "view/sheetpage.h"

struct AppContext;

// The certificate page; the container tree comes later.
class CCertManagePage : public CSheetPage {
    Q_OBJECT
public:
    CCertManagePage(AppContext& context, QWidget* parent);

    void OnSetActive() override;

private:
    AppContext& ctx_;
};
