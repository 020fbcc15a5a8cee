#pragma once

#include "tokenapi.h"

// The one name the device library exports beyond the ABI: the command
// library's HWReadCID gets a connection handle and asks the device library
// (the instance already loaded in the process) which reader it belongs to and
// whether a transaction is open. Returns PY_OK, or PY_ERR_BAD_ARGUMENT for an
// unknown handle; reader receives the name cut to size bytes.
extern "C" {
typedef PYRESULT (*PFN_TokensimHandleReader)(PYHANDLE handle, char* reader, uint32_t size,
                                             int32_t* inTransaction);
}
#define TOKENSIM_HANDLE_LOOKUP "tokensim_qlc_handle_reader"
#define TOKENSIM_QLC_SONAME "libtokensim-qlc.so"
