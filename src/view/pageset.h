#pragma once

#include <cstdint>
#include <vector>

namespace pylon {

// The sheet's pages in their fixed index order.
enum class SheetPage { DeviceInfo = 0, Pin = 1, Cert = 2, Web = 3 };

bool hasUserApp(uint32_t appFlags);  // label and user PIN
bool hasCertApp(uint32_t appFlags);

// The pages the sheet shows for the chosen token, in order. Derived from the
// flags alone (not from the change since the last token), so the sheet can
// never drift from what the token holds.
std::vector<SheetPage> pagesFor(int32_t deviceCount, uint32_t appFlags);

// The index to make active once the sheet holds pageCount pages, or -1 to
// keep whatever is current.
int pageToActivate(int32_t deviceCount, uint32_t appFlags, int32_t activePageIndex, int pageCount);

}  // namespace pylon
