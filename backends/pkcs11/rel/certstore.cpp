// Certificate registration and the PIN/CSP cache. Registration lists the
// module in the user's NSS databases, where the browsers find the token's
// certificates; withdrawal takes back only what registration added. This
// backend caches no PIN, so the cache entry points have nothing to do.

#include "browserregistration.h"
#include "configaccess.h"
#include "session.h"
#include "textcopy.h"

#include <cstring>

using namespace pylonp11;

extern "C" {

PYLON_EXPORT PYRESULT CSPLoadCertToIE(const char* reader, int32_t* unused1, int32_t* unused2,
                                      int32_t* unused3, char* textOut, uint32_t* length) {
    try {
        for (int32_t* out : {unused1, unused2, unused3}) {
            if (out) {
                *out = 0;
            }
        }
        QString report;
        int count = 0;
        const PYRESULT r = registerForBrowsers(reader, &report, &count);
        if (unused1) {
            *unused1 = count;
        }
        if (textOut && length && *length > 0) {
            *length =
                static_cast<uint32_t>(pylonbackend::copyText(report.toUtf8(), textOut, *length));
        }
        return r;
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

// After a removal: the module serves every token, so it stays listed while
// any reader of the list still holds one.
PYLON_EXPORT PYRESULT CSPRefreshIECert(const char* readerList) {
    try {
        for (const char* r = readerList; r && *r; r += std::strlen(r) + 1) {
            TokenSlot token;
            if (findToken(r, &token) == PY_OK) {
                return PY_OK;
            }
        }
        withdrawFromBrowsers();
        return PY_OK;
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

PYLON_EXPORT PYRESULT CSPUnAllIECert(void) {
    try {
        withdrawFromBrowsers();
        return PY_OK;
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

PYLON_EXPORT PYRESULT PYCreateCachedPin(void) {
    return PY_OK;
}
PYLON_EXPORT PYRESULT PYCreateCachedCSP(void) {
    return PY_OK;
}
PYLON_EXPORT PYRESULT PYClearCachedCSP(void) {
    return PY_OK;
}
PYLON_EXPORT PYRESULT PYClearAllCachedPin(void) {
    return PY_OK;
}
PYLON_EXPORT PYRESULT PYRefreshCachedPin(const char*) {
    return PY_OK;
}

PYLON_EXPORT PYRESULT HWGetPinCacheFlag(const char* reader, int32_t* flag) {
    if (!reader || !flag) {
        return PY_ERR_BAD_ARGUMENT;
    }
    *flag = 0;
    return PY_OK;
}

PYLON_EXPORT PYRESULT HWSetPinCacheFlag(const char*, int32_t) {
    return ErrNotSupported;
}

}  // extern "C"

PYLON_CHECK_ABI(CSPLoadCertToIE);
PYLON_CHECK_ABI(CSPRefreshIECert);
PYLON_CHECK_ABI(CSPUnAllIECert);
PYLON_CHECK_ABI(PYCreateCachedPin);
PYLON_CHECK_ABI(PYCreateCachedCSP);
PYLON_CHECK_ABI(PYClearCachedCSP);
PYLON_CHECK_ABI(PYClearAllCachedPin);
PYLON_CHECK_ABI(PYRefreshCachedPin);
PYLON_CHECK_ABI(HWGetPinCacheFlag);
PYLON_CHECK_ABI(HWSetPinCacheFlag);
