#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TokenBinding;

namespace pylon {

class ReaderList;

// Ties token events to the browser through the URL list file "URLSet.ini".
// The file is read afresh at every use; a missing file, section or key gives
// the default.

// Beside the executable, or $XDG_CONFIG_HOME/pylon/ when that directory is
// not writable (an installed tool).
QString UrlSetPath();

// "SetEvent" of section "Setting" (0 when absent).
int ReadSetEvent(const QString& urlSetPath);
// 1 when the token holds no key container (a failing count is not empty)
// and "REQUEST" of section "REQUEST_CERT" is greater than 0, else 0.
int ReadRequestFlag(const TokenBinding& api, const QByteArray& reader, const QString& urlSetPath);

// True when QC_GetContainerNum succeeds with a count of 0.
bool IsTokenWithoutContainers(const TokenBinding& api, const QByteArray& reader);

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
