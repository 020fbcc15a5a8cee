/*
 * Lists every entry point of the token libraries as X-macros, so one list per library can be
 * expanded wherever the names are needed. Each X(name, use) pairs a name with one of the EntryUse
 * enumerators, Called or Unused. Each name must have a matching PFN_name typedef in tokenapi.h for
 * the expansion below to compile. EntryPoints expands the three lists into one function-pointer
 * member per name, each starting as nullptr.
 */
#pragma once

#include "tokenapi.h"

// Every entry point the tool resolves, by library, in resolution order. Each
// is marked Called (the tool calls it, so start-up refuses a library that
// lacks it) or Unused (resolved only; its absence does not matter).
// clang-format off
#define PYLON_COMMAND_ENTRY_POINTS(X)  \
    X(QC_GetHWApp, Called)             \
    X(QC_ReadLabel, Called)            \
    X(QC_WriteLabel, Called)           \
    X(QC_GetSerial, Called)            \
    X(QC_GetDevType, Called)           \
    X(QC_GetTotalSize, Called)         \
    X(QC_GetFreeSize, Called)          \
    X(QC_GetUserPinRetryNum, Called)   \
    X(QC_VerifyUserPin, Called)        \
    X(QC_ChangeUserPin, Called)        \
    X(QC_GetContainerNum, Called)      \
    X(QC_ReadCert, Called)             \
    X(QC_ReadCSPCtrl, Called)          \
    X(QC_CreateFile, Called)           \
    X(QC_ReadFile, Called)             \
    X(QC_WriteFile, Called)            \
    X(QC_ChangeSOPin, Unused)          \
    X(QC_ChangeSOPinEx, Unused)        \
    X(QC_FormatHW, Unused)             \
    X(QC_EraseHW, Unused)              \
    X(QC_ReWriteUserPin, Unused)       \
    X(QC_VerifyUserPinEx, Unused)      \
    X(QC_CSPImportP12CertSpec, Unused) \
    X(CSPDeleteContainer, Unused)      \
    X(QRGetUserTitle, Called)          \
    X(QRGetHWName, Called)             \
    X(QRGetMsnTitle, Called)           \
    X(QRGetPinLen, Called)             \
    X(QRGetPinModeEx, Called)          \
    X(QRGetDefaultUserPin, Called)     \
    X(QRGetTwoRSAType, Called)         \
    X(QRGetMsnType, Called)            \
    X(QRGetRegCertInfoLen, Called)     \
    X(QRGetVerifyPINTime, Called)      \
    X(QRGetSoftKeyBoardMode, Called)   \
    X(QRGetCertExpiredDays, Called)    \
    X(QRIsInputNumber, Called)         \
    X(QRGetPWSGrade, Called)           \
    X(QRGetDefaultAdmPin, Unused)      \
    X(QRGetDefaultHWLabel, Unused)     \
    X(QRGetUserPinTryNum, Unused)      \
    X(QRGetAdmPinTryNum, Unused)       \
    X(QRGetPinMode, Unused)            \
    X(QRGetKRVXKeyPinMode, Unused)     \
    X(QRGetAdmTitle, Unused)           \
    X(QRGetCertIssuerNameList, Unused) \
    X(QRGetShowTrayIcon, Unused)       \
    X(QRSetShowTrayIcon, Unused)       \
    X(QRClearSSLStat, Unused)          \
    X(QRSetSoftKeyBoardMode, Unused)   \
    X(CSPLoadCertToIE, Called)         \
    X(CSPRefreshIECert, Called)        \
    X(CSPUnAllIECert, Called)          \
    X(PYCreateCachedPin, Called)       \
    X(PYCreateCachedCSP, Called)       \
    X(PYRefreshCachedPin, Called)      \
    X(PYClearCachedCSP, Called)        \
    X(PYClearAllCachedPin, Called)     \
    X(HWReadCID, Called)               \
    X(HWSelMF, Unused)                 \
    X(HWGetPinCacheFlag, Unused)       \
    X(HWSetPinCacheFlag, Unused)       \
    X(HWDelMF, Unused)                 \
    X(HWSelDF, Unused)                 \
    X(HWSelEF, Unused)                 \
    X(HWCreateEF, Unused)              \
    X(HWDelEF, Unused)                 \
    X(HWReadEF, Unused)                \
    X(HWWriteEF, Unused)               \
    X(HWVerifyPin, Unused)             \
    X(HWGetCOSVer, Unused)             \
    X(PinCode, Unused)

// The device library's list has seven entries, all of them Called.
#define PYLON_DEVICE_ENTRY_POINTS(X) \
    X(QLListReaders, Called)         \
    X(QLGetDevState, Called)         \
    X(QLSetDevChgFunc, Called)       \
    X(QLConnectDev, Called)          \
    X(QLBeginTransaction, Called)    \
    X(QLEndTransaction, Called)      \
    X(QLDisconnectDev, Called)

// The language entries are three, all of them Called.
#define PYLON_LANGUAGE_ENTRY_POINTS(X) \
    X(LngLoadString, Called)           \
    X(LngGetDefaultItem, Called)       \
    X(LngSetDefaultItem, Called)
// clang-format on

namespace pylon {
// The values that the second column of each list names.
enum class EntryUse { Called, Unused };
}

// One slot per entry point, empty until resolved.
struct EntryPoints {
// Each list entry becomes a member of type PFN_name, named after the entry and set to nullptr. The
// use column is ignored here, so every name, Called or Unused, gets a slot.
#define PYLON_SLOT(name, use) PFN_##name name = nullptr;
    // The lists expand in command, device, language order, which fixes the order of the members.
    PYLON_COMMAND_ENTRY_POINTS(PYLON_SLOT)
    PYLON_DEVICE_ENTRY_POINTS(PYLON_SLOT)
    PYLON_LANGUAGE_ENTRY_POINTS(PYLON_SLOT)
#undef PYLON_SLOT
};
