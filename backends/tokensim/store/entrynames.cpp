/*
 * Lists the entry-point names of the two libraries, device and command. Each list is a
 * function-local static built on first call and returned by reference. isEntryPoint checks both
 * lists by exact, case-sensitive match.
 */
#include "entrynames.h"

namespace tokensim {

const QStringList& deviceEntryPoints() {
    // These are the device library names, all with the QL prefix; a fault target or log name must
    // match one exactly.
    static const QStringList names{"QLListReaders",  "QLGetDevState",      "QLSetDevChgFunc",
                                   "QLConnectDev",   "QLBeginTransaction", "QLEndTransaction",
                                   "QLDisconnectDev"};
    return names;
}

const QStringList& commandEntryPoints() {
    // These names do not share one prefix (QC_, QR, CSP, PY, HW, Lng and a bare PinCode), so this
    // list, not a pattern, decides what isEntryPoint accepts. Adding a name here makes it a valid
    // fault target.
    static const QStringList names{
        // token commands
        "QC_GetHWApp", "QC_ReadLabel", "QC_WriteLabel", "QC_GetSerial", "QC_GetDevType",
        "QC_GetTotalSize", "QC_GetFreeSize", "QC_GetUserPinRetryNum", "QC_VerifyUserPin",
        "QC_ChangeUserPin", "QC_GetContainerNum", "QC_ReadCert", "QC_ReadCSPCtrl", "QC_CreateFile",
        "QC_ReadFile", "QC_WriteFile", "QC_ChangeSOPin", "QC_ChangeSOPinEx", "QC_FormatHW",
        "QC_EraseHW", "QC_ReWriteUserPin", "QC_VerifyUserPinEx", "QC_CSPImportP12CertSpec",
        "CSPDeleteContainer",
        // configuration
        "QRGetUserTitle", "QRGetHWName", "QRGetMsnTitle", "QRGetPinLen", "QRGetPinModeEx",
        "QRGetDefaultUserPin", "QRGetTwoRSAType", "QRGetMsnType", "QRGetRegCertInfoLen",
        "QRGetVerifyPINTime", "QRGetSoftKeyBoardMode", "QRGetCertExpiredDays", "QRIsInputNumber",
        "QRGetPWSGrade", "QRGetDefaultAdmPin", "QRGetDefaultHWLabel", "QRGetUserPinTryNum",
        "QRGetAdmPinTryNum", "QRGetPinMode", "QRGetKRVXKeyPinMode", "QRGetAdmTitle",
        "QRGetCertIssuerNameList", "QRGetShowTrayIcon", "QRSetShowTrayIcon", "QRClearSSLStat",
        "QRSetSoftKeyBoardMode",
        // certificate store and cache
        "CSPLoadCertToIE", "CSPRefreshIECert", "CSPUnAllIECert", "PYCreateCachedPin",
        "PYCreateCachedCSP", "PYRefreshCachedPin", "PYClearCachedCSP", "PYClearAllCachedPin",
        // low level
        "HWReadCID", "HWSelMF", "HWGetPinCacheFlag", "HWSetPinCacheFlag", "HWDelMF", "HWSelDF",
        "HWSelEF", "HWCreateEF", "HWDelEF", "HWReadEF", "HWWriteEF", "HWVerifyPin", "HWGetCOSVer",
        "PinCode",
        // language
        "LngLoadString", "LngGetDefaultItem", "LngSetDefaultItem"};
    return names;
}

bool isEntryPoint(const QString& name) {
    // A name found in either list counts; both lists are searched linearly.
    return deviceEntryPoints().contains(name) || commandEntryPoints().contains(name);
}

}  // namespace tokensim
