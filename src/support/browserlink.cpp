#include "browserlink.h"

namespace pylon {

void ClearSslState() {}

void OpenUrlList(const QString&) {}

void CloseListedBrowserWindows(const QString&) {}

void OpenRequestAddress(const QString&) {}

void WatchBrowserProcesses(const TokenBinding&, ReaderList&, const std::function<void()>&) {}

}  // namespace pylon
