// Certificate registration and the PIN/CSP cache. Registration reports the
// certificates found (browser registration comes with NSS); this backend
// caches no PIN, so the cache entry points have nothing to do.

#include "backendconfig.h"
#include "certreport.h"
#include "configaccess.h"
#include "containers.h"
#include "dataobjects.h"
#include "textcopy.h"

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
        QString label;
        if (const PYRESULT r = tokenLabel(reader, &label); r != PY_OK) {
            return r;
        }
        Session session;
        if (const PYRESULT r = session.open(reader, false); r != PY_OK) {
            return r;
        }
        std::vector<pylonbackend::ReportedCert> certs;
        for (const Container& c : readContainers(session)) {
            if (!c.exchangeCert.isEmpty()) {
                certs.push_back(
                    {pylonbackend::subjectDisplayName(c.exchangeCert), PYLON_KEYSPEC_EXCHANGE});
            }
            if (!c.signatureCert.isEmpty()) {
                certs.push_back(
                    {pylonbackend::subjectDisplayName(c.signatureCert), PYLON_KEYSPEC_SIGNATURE});
            }
        }
        if (unused1) {
            *unused1 = static_cast<int32_t>(certs.size());
        }
        if (textOut && length && *length > 0) {
            const QString report = pylonbackend::registrationReport(BackendConfig(), label, certs);
            *length =
                static_cast<uint32_t>(pylonbackend::copyText(report.toUtf8(), textOut, *length));
        }
        return PY_OK;
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

PYLON_EXPORT PYRESULT CSPRefreshIECert(const char*) {
    return PY_OK;
}
PYLON_EXPORT PYRESULT CSPUnAllIECert(void) {
    return PY_OK;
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
