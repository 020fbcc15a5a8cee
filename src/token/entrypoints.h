#pragma once

#include "tokenapi.h"

// Every entry point the tool resolves, by library, in resolution order.
#define PYLON_COMMAND_ENTRY_POINTS(X)                                                         \
    X(QC_GetHWApp) X(QC_ReadLabel) X(QC_WriteLabel) X(QC_GetSerial) X(QC_GetDevType)           \
    X(QC_GetTotalSize) X(QC_GetFreeSize) X(QC_GetUserPinRetryNum) X(QC_VerifyUserPin)          \
    X(QC_ChangeUserPin) X(QC_GetContainerNum) X(QC_ReadCert) X(QC_ReadCSPCtrl)                 \
    X(QC_CreateFile) X(QC_ReadFile) X(QC_WriteFile) X(QC_ChangeSOPin) X(QC_ChangeSOPinEx)      \
    X(QC_FormatHW) X(QC_EraseHW) X(QC_ReWriteUserPin) X(QC_VerifyUserPinEx)                    \
    X(QC_CSPImportP12CertSpec) X(CSPDeleteContainer) X(QRGetUserTitle) X(QRGetHWName)          \
    X(QRGetMsnTitle) X(QRGetPinLen) X(QRGetPinModeEx) X(QRGetDefaultUserPin)                   \
    X(QRGetTwoRSAType) X(QRGetMsnType) X(QRGetRegCertInfoLen) X(QRGetVerifyPINTime)            \
    X(QRGetSoftKeyBoardMode) X(QRGetCertExpiredDays) X(QRIsInputNumber) X(QRGetPWSGrade)       \
    X(QRGetDefaultAdmPin) X(QRGetDefaultHWLabel) X(QRGetUserPinTryNum) X(QRGetAdmPinTryNum)    \
    X(QRGetPinMode) X(QRGetKRVXKeyPinMode) X(QRGetAdmTitle) X(QRGetCertIssuerNameList)         \
    X(QRGetShowTrayIcon) X(QRSetShowTrayIcon) X(QRClearSSLStat) X(QRSetSoftKeyBoardMode)       \
    X(CSPLoadCertToIE) X(CSPRefreshIECert) X(CSPUnAllIECert) X(PYCreateCachedPin)              \
    X(PYCreateCachedCSP) X(PYRefreshCachedPin) X(PYClearCachedCSP) X(PYClearAllCachedPin)      \
    X(HWReadCID) X(HWSelMF) X(HWGetPinCacheFlag) X(HWSetPinCacheFlag) X(HWDelMF) X(HWSelDF)    \
    X(HWSelEF) X(HWCreateEF) X(HWDelEF) X(HWReadEF) X(HWWriteEF) X(HWVerifyPin)                \
    X(HWGetCOSVer) X(PinCode)

#define PYLON_DEVICE_ENTRY_POINTS(X)                                                         \
    X(QLListReaders) X(QLGetDevState) X(QLSetDevChgFunc) X(QLConnectDev)                      \
    X(QLBeginTransaction) X(QLEndTransaction) X(QLDisconnectDev)

#define PYLON_LANGUAGE_ENTRY_POINTS(X) X(LngLoadString) X(LngGetDefaultItem) X(LngSetDefaultItem)

// One slot per entry point, empty until resolved.
struct EntryPoints {
#define PYLON_SLOT(name) PFN_##name name = nullptr;
    PYLON_COMMAND_ENTRY_POINTS(PYLON_SLOT)
    PYLON_DEVICE_ENTRY_POINTS(PYLON_SLOT)
    PYLON_LANGUAGE_ENTRY_POINTS(PYLON_SLOT)
#undef PYLON_SLOT
};
