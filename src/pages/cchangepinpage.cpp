#include "cchangepinpage.h"

#include "app/appcontext.h"

CChangePINPage::CChangePINPage(AppContext& context, QWidget* parent)
    : CSheetPage(parent), ctx_(context) {
    setObjectName(QStringLiteral("changePinPage"));
}

void CChangePINPage::OnSetActive() {
    ctx_.keyboard.destroyWindow();
    // The flag stays set: only the device page and the keyboard's own close clear it.
    ctx_.token.ActivePageIndex = 1;
}
