#include "cwebsetpage.h"

#include "app/appcontext.h"

CWebSetPage::CWebSetPage(AppContext& context, QWidget* parent) : CSheetPage(parent), ctx_(context) {
    setObjectName(QStringLiteral("webSetPage"));
}

void CWebSetPage::OnSetActive() {
    ctx_.keyboard.destroyWindow();
    ctx_.keyboard.SoftKeyboardShown = false;
    // Leaves ActivePageIndex alone: a new selection never opens on this page.
}
