#pragma once

#include <QString>
#include <QStringList>

class TokenBinding;
class QByteArray;

namespace pylon {

// The URL list file "URLSet.ini". Nothing is kept in memory: every call reads
// the file afresh, and a missing file, section or key gives the default.

// Where the configuration in use says (CProfile::UrlSetPath): beside the
// executable for a portable copy, else found in the XDG configuration places.
QString UrlSetPath();

// "SetEvent" of section "Setting" (0 when absent); callers test it for nonzero.
int ReadSetEvent(const QString& urlSetPath);
// 1 when the token holds no key container (a failing count is not empty)
// and "REQUEST" of section "REQUEST_CERT" is greater than 0, else 0.
int ReadRequestFlag(const TokenBinding& api, const QByteArray& reader, const QString& urlSetPath);
// True when QC_GetContainerNum succeeds with a count of 0.
bool IsTokenWithoutContainers(const TokenBinding& api, const QByteArray& reader);
// 1 when "Prompt" of section "IECLOSED_PROMPT" is greater than 0, else 0.
int ReadIeClosedPrompt(const QString& urlSetPath);

// The non-empty entries "URL0" .. "URL<TotalNum - 1>" in index order, each
// cut to 1,023 bytes. Only indices whose key appears in the file are asked
// for, so a huge "TotalNum" costs nothing.
QStringList ReadUrlList(const QString& urlSetPath);
// "REQUEST_ADDR" of section "REQUEST_CERT", cut to 1,023 bytes.
QString ReadRequestAddress(const QString& urlSetPath);
// 1 when some entry of the list occurs in location, ignoring case, else 0.
int UrlListContains(const QString& urlSetPath, const QString& location);
bool UrlListContains(const QStringList& entries, const QString& location);

// Replaces section "Setting": "SetEvent" (1 or 0), then, for a non-empty
// list, "TotalNum" and "URL0" upwards, in one atomic replacement of the file.
// False when the save was refused (an entry the file cannot hold) or failed,
// the previous file then left as it was, or when it does not read back.
bool SaveUrlList(const QString& urlSetPath, int setEvent, const QStringList& entries);

}  // namespace pylon
