/*
 * Decides from the device count and application flags which sheet pages a token gets and which
 * page becomes active. Both functions share one gate: with no device or no user application, only
 * the device page shows and index 0 is chosen.
 */
#include "pageset.h"

#include "view/currenttoken.h"

namespace pylon {

bool hasUserApp(uint32_t appFlags) {
    return (appFlags & CurrentToken::kUserApp) != 0;
}

bool hasCertApp(uint32_t appFlags) {
    return (appFlags & CurrentToken::kCertApp) != 0;
}

std::vector<SheetPage> pagesFor(int32_t deviceCount, uint32_t appFlags) {
    std::vector<SheetPage> pages{SheetPage::DeviceInfo};
    if (deviceCount == 0 || !hasUserApp(appFlags)) {
        return pages;
    }
    pages.push_back(SheetPage::Pin);
    if (hasCertApp(appFlags)) {
        pages.push_back(SheetPage::Cert);
        pages.push_back(SheetPage::Web);
    }
    return pages;
}

int pageToActivate(int32_t deviceCount, uint32_t appFlags, int32_t activePageIndex, int pageCount) {
    if (deviceCount == 0 || !hasUserApp(appFlags)) {
        return 0;
    }
    // A stored index outside the pages now held, such as 3 with two pages, gives -1 and keeps the
    // current page.
    return activePageIndex >= 0 && activePageIndex < pageCount ? activePageIndex : -1;
}

}  // namespace pylon
