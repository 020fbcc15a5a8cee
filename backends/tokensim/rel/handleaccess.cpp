/*
 * Finds the reader behind a device-library handle by asking the device library instance already
 * loaded in this process for its lookup function. That function reports the reader name and
 * whether a transaction is open.
 */
#include "handleaccess.h"

#include "handlelookup.h"

#include <dlfcn.h>

#include <memory>

namespace tokensim {
namespace {

// Lets unique_ptr drop the reference that the RTLD_NOLOAD dlopen took, on every return path.
struct Closer {
    void operator()(void* handle) const { dlclose(handle); }
};

}  // namespace

PYRESULT transactionReader(PYHANDLE handle, std::string* reader) {
    const std::unique_ptr<void, Closer> qlc(dlopen(TOKENSIM_QLC_SONAME, RTLD_NOW | RTLD_NOLOAD));
    if (!qlc) {
        return PY_ERR_BAD_ARGUMENT;
    }
    const auto lookup =
        reinterpret_cast<PFN_TokensimHandleReader>(dlsym(qlc.get(), TOKENSIM_HANDLE_LOOKUP));
    if (!lookup) {
        return PY_ERR_BAD_ARGUMENT;
    }
    char name[PYLON_READER_NAME_MAX + 1] = {};
    int32_t inTransaction = 0;
    const PYRESULT result = lookup(handle, name, sizeof name, &inTransaction);
    if (result != PY_OK) {
        return result;
    }
    *reader = name;
    // *reader is set even when the handle has no transaction.
    return inTransaction ? PY_OK : PY_ERR_NO_TRANSACTION;
}

}  // namespace tokensim
