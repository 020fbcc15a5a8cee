// Entry points the tool never calls and PKCS#11 offers no safe equivalent
// for: formatting, the SO PIN, card file commands. A clear result, nothing else.

#include "configaccess.h"
#include "session.h"

using pylonp11::ErrNotSupported;

extern "C" {

// Like every function below, this returns ErrNotSupported at once. No argument is read, so the
// handle is not checked and the trailing output pointer is never written; a caller must test the
// result before reading that buffer.
PYLON_EXPORT PYRESULT QC_ChangeSOPin(PYHANDLE, const char*, const char*, const char*, uint8_t*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT QC_ChangeSOPinEx(PYHANDLE, const char*, const char*, const char*, uint8_t*,
                                       uint32_t) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT QC_FormatHW(PYHANDLE, const char*, const char*, const char*, const char*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT QC_EraseHW(PYHANDLE, const char*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT QC_ReWriteUserPin(PYHANDLE, const char*, const char*, const char*, uint8_t*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT QC_VerifyUserPinEx(PYHANDLE, const char*, const char*, uint8_t*, uint32_t) {
    return ErrNotSupported;
}
// Nothing is imported even when a certificate blob and its length are supplied; the result is the
// same not-supported code.
PYLON_EXPORT PYRESULT QC_CSPImportP12CertSpec(PYHANDLE, const char*, const char*, uint32_t,
                                              const uint8_t*, uint32_t, const char*) {
    return ErrNotSupported;
}
// This one takes no handle at all, yet fails the same way, so this result cannot tell an absent
// container from an unsupported call.
PYLON_EXPORT PYRESULT CSPDeleteContainer(const char*, const char*) {
    return ErrNotSupported;
}
// The HW* file calls from here to HWWriteEF share one outcome, so a select-then-read sequence
// fails at its first step.
PYLON_EXPORT PYRESULT HWSelMF(PYHANDLE) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWDelMF(PYHANDLE) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWSelDF(PYHANDLE, uint32_t) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWSelEF(PYHANDLE, uint32_t) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWCreateEF(PYHANDLE, uint32_t, uint32_t) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWDelEF(PYHANDLE, uint32_t) {
    return ErrNotSupported;
}
// The length pointer is left as given, so a caller must not size a buffer from it after this call.
PYLON_EXPORT PYRESULT HWReadEF(PYHANDLE, uint32_t, uint8_t*, uint32_t*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWWriteEF(PYHANDLE, uint32_t, const uint8_t*, uint32_t) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWVerifyPin(PYHANDLE, const char*, uint8_t*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT HWGetCOSVer(PYHANDLE, char*, uint32_t*) {
    return ErrNotSupported;
}
PYLON_EXPORT PYRESULT PinCode(const char*, char*, uint32_t*) {
    return ErrNotSupported;
}

}  // extern "C"

// There is one line for each of the nineteen exported functions above, in the same order.
PYLON_CHECK_ABI(QC_ChangeSOPin);
PYLON_CHECK_ABI(QC_ChangeSOPinEx);
PYLON_CHECK_ABI(QC_FormatHW);
PYLON_CHECK_ABI(QC_EraseHW);
PYLON_CHECK_ABI(QC_ReWriteUserPin);
PYLON_CHECK_ABI(QC_VerifyUserPinEx);
PYLON_CHECK_ABI(QC_CSPImportP12CertSpec);
PYLON_CHECK_ABI(CSPDeleteContainer);
PYLON_CHECK_ABI(HWSelMF);
PYLON_CHECK_ABI(HWDelMF);
PYLON_CHECK_ABI(HWSelDF);
PYLON_CHECK_ABI(HWSelEF);
PYLON_CHECK_ABI(HWCreateEF);
PYLON_CHECK_ABI(HWDelEF);
PYLON_CHECK_ABI(HWReadEF);
PYLON_CHECK_ABI(HWWriteEF);
PYLON_CHECK_ABI(HWVerifyPin);
PYLON_CHECK_ABI(HWGetCOSVer);
PYLON_CHECK_ABI(PinCode);
