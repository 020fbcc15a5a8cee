#pragma once

#include <QString>

namespace pylon {

// Where the tool keeps the private profile of the Firefox it drives:
// $XDG_CACHE_HOME/pylon/firefox-profile when that is an absolute path, else
// <home>/.cache/pylon/firefox-profile. The browser support starts Firefox
// with it; the NSS registration lists the token's module in it (no
// profiles.ini names it). Not made.
QString pylonFirefoxProfileFolder(const QString& home);

}  // namespace pylon
