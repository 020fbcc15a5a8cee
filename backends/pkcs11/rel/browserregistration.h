#pragma once

#include "tokenapi.h"

#include <QString>

namespace pylonp11 {

// Lists the module this pair uses in the user's NSS databases (see
// pylonnss::registerModule) and composes the report of the certificates NSS
// sees on the token in reader. Fails, with an empty report, when no
// database lists the module afterwards.
PYRESULT registerForBrowsers(const char* reader, QString* report, int* certificateCount);

// Takes back what registration added.
void withdrawFromBrowsers();

}  // namespace pylonp11
