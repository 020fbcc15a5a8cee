#pragma once

#include "support/urlset.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TokenBinding;

namespace pylon {

class ReaderList;

// Ties token events to the browser through the URL list file (urlset.h).

// No system-wide SSL session cache exists here; the step has nothing to do.
void ClearSslState();

// The browser operations. Until the browser integration lands these do
// nothing; the frame already calls them at the right moments.
void OpenUrlList(const QString& urlSetPath);
void CloseListedBrowserWindows(const QString& urlSetPath);
void OpenRequestAddress(const QString& urlSetPath);
// One tick of the browser watch; prompt shows the "browser closed" box.
void WatchBrowserProcesses(const TokenBinding& api, ReaderList& readers,
                           const std::function<void()>& prompt);

}  // namespace pylon
