#include "ccertmanagepage.h"

#include "app/appcontext.h"

CCertManagePage::CCertManagePage(AppContext& context, QWidget* parent)
    : CSheetPage(parent), ctx_(context) {
    setObjectName(QStringLiteral("certManagePage"));
}

void CCertManagePage::OnSetActive() {
    ctx_.keyboard.destroyWindow();
    ctx_.keyboard.SoftKeyboardShown = false;
    ctx_.token.ActivePageIndex = 2;
}
