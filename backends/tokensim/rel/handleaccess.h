#pragma once

#include "tokenapi.h"

#include <string>

namespace tokensim {

// The reader behind a connection handle of the device library, found through
// the device library instance already loaded in this process (dlopen with
// RTLD_NOLOAD, so nothing is loaded and no reference is kept). Fails with
// PY_ERR_BAD_ARGUMENT for an unknown handle (or no device library loaded) and
// PY_ERR_NO_TRANSACTION when the handle has no open transaction.
PYRESULT transactionReader(PYHANDLE handle, std::string* reader);

}  // namespace tokensim
