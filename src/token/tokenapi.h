/* The C ABI shared by Pylon and the two token libraries (the device library
 * and the command library). Both backends include this header, so every
 * signature here is the contract; the tool resolves each entry point by the
 * name given in the comment next to its typedef.
 *
 * Conventions: every entry point returns a 32-bit result, 0 for success,
 * unless noted. Texts are NUL-terminated UTF-8. Out buffers have the sizes
 * given by the PYLON_*_LEN constants below; a library never writes more than
 * that many bytes, terminator included. In the command family the first
 * argument is a connection handle; the tool always passes 0 and names the
 * token by the reader name that follows.
 */
#ifndef PYLON_TOKENAPI_H
#define PYLON_TOKENAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PYLON_EXPORT __declspec(dllexport)
#else
#define PYLON_EXPORT __attribute__((visibility("default")))
#endif

typedef uint32_t PYRESULT;
typedef uintptr_t PYHANDLE;

/* Result codes the tool tells apart. */
#define PY_OK 0x00000000u
#define PY_ERR_TOO_MANY_TOKENS 0x88000008u /* more than ten usable tokens */
#define PY_ERR_FILE_MISSING 0x88000037u    /* token file does not exist */
#define PY_ERR_WRONG_PIN 0x8800003Du       /* out byte holds attempts left */
#define PY_ERR_PIN_LOCKED 0x8800003Eu      /* user PIN is locked */

/* Our own codes, 0x880000nn outside the library's set. */
#define PY_ERR_NOT_RESOLVED 0x88000060u  /* entry point missing in the library */
#define PY_ERR_BAD_ARGUMENT 0x88000061u  /* null pointer, empty or overlong text */
#define PY_ERR_NO_TOKEN 0x88000062u      /* reader unknown or empty */
#define PY_ERR_BUFFER_SMALL 0x88000063u  /* out buffer cannot hold the result */
#define PY_ERR_STORAGE 0x88000064u       /* backing store unreadable/unwritable */
#define PY_ERR_NOT_FOUND 0x88000065u     /* container or certificate missing */
#define PY_ERR_NO_TRANSACTION 0x88000066u /* command outside a transaction */

/* Device state meaning "a usable token is present". */
#define PY_DEVSTATE_PRESENT 32u

/* Buffer sizes fixed by the ABI. */
#define PYLON_READER_NAME_MAX 255 /* longest reader name accepted anywhere */
#define PYLON_TITLE_LEN 64        /* QRGetUserTitle, QRGetHWName, QRGetMsnTitle */
#define PYLON_LABEL_LEN 34        /* QC_ReadLabel buffer; labels hold <= 32 bytes */
#define PYLON_LABEL_MAX 32
#define PYLON_SERIAL_LEN 17       /* QC_GetSerial buffer */
#define PYLON_DEFAULT_PIN_LEN 129 /* QRGetDefaultUserPin buffer */
#define PYLON_CID_LEN 256         /* HWReadCID buffer */
#define PYLON_LANG_ITEM_MAX 13    /* LngGetDefaultItem text length */
#define PYLON_CERT_MAX 131072     /* QC_ReadCert buffer */
#define PYLON_FLAGFILE_LEN 255    /* QC_ReadFile buffer */

/* Container directory filled by QC_ReadCSPCtrl. Slot i starts at
 * PYLON_DIR_FIRST_SLOT + i * PYLON_DIR_SLOT_SIZE; within a slot, little-endian
 * 32-bit words at 0 (key-pair flags: bit 0 exchange, bit 1 signature),
 * 4 (exchange certificate present), 8 (signature certificate present),
 * 12 (slot in use), then the NUL-terminated container name at 16. */
#define PYLON_DIR_SIZE 786736u
#define PYLON_DIR_FIRST_SLOT 28u
#define PYLON_DIR_SLOT_SIZE 262236u
#define PYLON_DIR_SLOTS 3u
#define PYLON_DIR_NAME_OFFSET 16u
#define PYLON_DIR_NAME_MAX 260u /* name field bytes, terminator included */

/* Key specifications for QC_ReadCert. */
#define PYLON_KEYSPEC_EXCHANGE 1u
#define PYLON_KEYSPEC_SIGNATURE 2u

/* Arrival/removal callback: receives the context given at registration. */
typedef int (*PFN_DevChangeCallback)(void *context);

/* ---- Device library ---------------------------------------------------- */

/* Without buffer: *length receives the bytes needed. With buffer: *length is
 * its size in; the names are written as consecutive NUL-terminated texts
 * ended by an empty text. *count receives the number of names. */
typedef PYRESULT (*PFN_QLListReaders)(char *buffer, uint32_t *length, uint32_t *count);
typedef PYRESULT (*PFN_QLGetDevState)(const char *reader, uint32_t *state);
/* flags: always 0. Callbacks may run on a thread of the library's own. */
typedef PYRESULT (*PFN_QLSetDevChgFunc)(const char *reader, PFN_DevChangeCallback arrival,
                                        PFN_DevChangeCallback removal, void *context,
                                        uint32_t flags);
typedef PYRESULT (*PFN_QLConnectDev)(const char *reader, PYHANDLE *handle);
typedef PYRESULT (*PFN_QLBeginTransaction)(PYHANDLE handle);
typedef PYRESULT (*PFN_QLEndTransaction)(PYHANDLE handle);
typedef PYRESULT (*PFN_QLDisconnectDev)(PYHANDLE handle);

/* ---- Command library: token commands ------------------------------------ */

typedef PYRESULT (*PFN_QC_GetHWApp)(PYHANDLE h, const char *reader, uint32_t *flags);
/* *length: buffer size in (34), label bytes out. */
typedef PYRESULT (*PFN_QC_ReadLabel)(PYHANDLE h, const char *reader, char *label,
                                     uint32_t *length);
typedef PYRESULT (*PFN_QC_WriteLabel)(PYHANDLE h, const char *reader, const char *pin,
                                      const char *label, uint8_t *attemptsLeft);
/* serial: PYLON_SERIAL_LEN bytes. */
typedef PYRESULT (*PFN_QC_GetSerial)(PYHANDLE h, const char *reader, char *serial);
typedef PYRESULT (*PFN_QC_GetDevType)(PYHANDLE h, const char *reader, int32_t *type);
typedef PYRESULT (*PFN_QC_GetTotalSize)(PYHANDLE h, const char *reader, uint32_t *size);
typedef PYRESULT (*PFN_QC_GetFreeSize)(PYHANDLE h, const char *reader, uint32_t *size);
typedef PYRESULT (*PFN_QC_GetUserPinRetryNum)(PYHANDLE h, const char *reader, int32_t *count);
typedef PYRESULT (*PFN_QC_VerifyUserPin)(PYHANDLE h, const char *reader, const char *pin,
                                         uint8_t *attemptsLeft);
typedef PYRESULT (*PFN_QC_ChangeUserPin)(PYHANDLE h, const char *reader, const char *oldPin,
                                         const char *newPin, uint8_t *attemptsLeft);
typedef PYRESULT (*PFN_QC_GetContainerNum)(PYHANDLE h, const char *reader, uint32_t *count);
/* *length: buffer size in (PYLON_CERT_MAX), certificate bytes out. */
typedef PYRESULT (*PFN_QC_ReadCert)(PYHANDLE h, const char *reader, const char *container,
                                    uint32_t keySpec, uint8_t *buffer, uint32_t *length);
/* *size: block size in (PYLON_DIR_SIZE). */
typedef PYRESULT (*PFN_QC_ReadCSPCtrl)(PYHANDLE h, const char *reader, uint8_t *block,
                                       uint32_t *size);
/* PIN-change flag file; the three zero arguments select it. */
typedef PYRESULT (*PFN_QC_CreateFile)(PYHANDLE h, const char *reader, uint32_t a, uint32_t b,
                                      uint32_t c, uint32_t fileSize);
typedef PYRESULT (*PFN_QC_ReadFile)(PYHANDLE h, const char *reader, uint32_t a, uint32_t b,
                                    uint32_t c, uint8_t *buffer, uint32_t *length,
                                    uint8_t *status);
typedef PYRESULT (*PFN_QC_WriteFile)(PYHANDLE h, const char *reader, uint32_t a, uint32_t b,
                                     uint32_t c, const uint8_t *data, uint32_t length,
                                     uint8_t *status);

/* Resolved, not called by the tool. */
typedef PYRESULT (*PFN_QC_ChangeSOPin)(PYHANDLE h, const char *reader, const char *oldPin,
                                       const char *newPin, uint8_t *attemptsLeft);
typedef PYRESULT (*PFN_QC_ChangeSOPinEx)(PYHANDLE h, const char *reader, const char *oldPin,
                                         const char *newPin, uint8_t *attemptsLeft,
                                         uint32_t flags);
typedef PYRESULT (*PFN_QC_FormatHW)(PYHANDLE h, const char *reader, const char *soPin,
                                    const char *userPin, const char *label);
typedef PYRESULT (*PFN_QC_EraseHW)(PYHANDLE h, const char *reader);
typedef PYRESULT (*PFN_QC_ReWriteUserPin)(PYHANDLE h, const char *reader, const char *soPin,
                                          const char *newUserPin, uint8_t *attemptsLeft);
typedef PYRESULT (*PFN_QC_VerifyUserPinEx)(PYHANDLE h, const char *reader, const char *pin,
                                           uint8_t *attemptsLeft, uint32_t flags);
typedef PYRESULT (*PFN_QC_CSPImportP12CertSpec)(PYHANDLE h, const char *reader,
                                                const char *container, uint32_t keySpec,
                                                const uint8_t *p12, uint32_t length,
                                                const char *password);
typedef PYRESULT (*PFN_CSPDeleteContainer)(const char *reader, const char *container);

/* ---- Command library: configuration queries ----------------------------- */
/* Each fills its out values; the tool does not test the result. */

typedef PYRESULT (*PFN_QRGetUserTitle)(char *text);    /* PYLON_TITLE_LEN */
typedef PYRESULT (*PFN_QRGetHWName)(char *text);       /* PYLON_TITLE_LEN */
typedef PYRESULT (*PFN_QRGetMsnTitle)(char *text);     /* PYLON_TITLE_LEN */
typedef PYRESULT (*PFN_QRGetPinLen)(int32_t *minimum, int32_t *maximum);
typedef PYRESULT (*PFN_QRGetPinModeEx)(int32_t *mode);
typedef PYRESULT (*PFN_QRGetDefaultUserPin)(char *pin); /* PYLON_DEFAULT_PIN_LEN */
typedef PYRESULT (*PFN_QRGetTwoRSAType)(int32_t *flag);
typedef PYRESULT (*PFN_QRGetMsnType)(int32_t *mode);
typedef PYRESULT (*PFN_QRGetRegCertInfoLen)(uint32_t *length);
typedef PYRESULT (*PFN_QRGetVerifyPINTime)(uint32_t *milliseconds);
typedef PYRESULT (*PFN_QRGetSoftKeyBoardMode)(int32_t *mode);
typedef PYRESULT (*PFN_QRGetCertExpiredDays)(uint32_t *days);
/* Returns 1 for a text that numeric soft-keyboard mode refuses from the
 * physical keyboard (non-empty, with digits); anything else otherwise. */
typedef int32_t (*PFN_QRIsInputNumber)(const char *text);
/* Returns 0 for an unacceptable PIN text, else a grade (1-3 weak, 4-5
 * medium, 6+ strong). The empty text gets a nonzero grade. */
typedef uint32_t (*PFN_QRGetPWSGrade)(const char *text, int32_t scale);

/* Resolved, not called by the tool. */
typedef PYRESULT (*PFN_QRGetDefaultAdmPin)(char *pin);
typedef PYRESULT (*PFN_QRGetDefaultHWLabel)(char *label);
typedef PYRESULT (*PFN_QRGetUserPinTryNum)(int32_t *count);
typedef PYRESULT (*PFN_QRGetAdmPinTryNum)(int32_t *count);
typedef PYRESULT (*PFN_QRGetPinMode)(int32_t *mode);
typedef PYRESULT (*PFN_QRGetKRVXKeyPinMode)(int32_t *mode);
typedef PYRESULT (*PFN_QRGetAdmTitle)(char *text);
typedef PYRESULT (*PFN_QRGetCertIssuerNameList)(char *list, uint32_t *length);
typedef PYRESULT (*PFN_QRGetShowTrayIcon)(int32_t *show);
typedef PYRESULT (*PFN_QRSetShowTrayIcon)(int32_t show);
typedef PYRESULT (*PFN_QRClearSSLStat)(void);
typedef PYRESULT (*PFN_QRSetSoftKeyBoardMode)(int32_t mode);

/* ---- Command library: certificate store and PIN cache ------------------- */

/* unused1..3 are filled but not read; *length is the text buffer's size. */
typedef PYRESULT (*PFN_CSPLoadCertToIE)(const char *reader, int32_t *unused1, int32_t *unused2,
                                        int32_t *unused3, char *text, uint32_t *length);
/* readerList: consecutive NUL-terminated names ended by an empty text; the
 * registrations of readers not in the list (or without a token) go away. */
typedef PYRESULT (*PFN_CSPRefreshIECert)(const char *readerList);
typedef PYRESULT (*PFN_CSPUnAllIECert)(void);
typedef PYRESULT (*PFN_PYCreateCachedPin)(void);
typedef PYRESULT (*PFN_PYCreateCachedCSP)(void);
typedef PYRESULT (*PFN_PYRefreshCachedPin)(const char *readerList);
typedef PYRESULT (*PFN_PYClearCachedCSP)(void);
typedef PYRESULT (*PFN_PYClearAllCachedPin)(void);

/* ---- Command library: low-level token access ---------------------------- */

/* *length: buffer size in (PYLON_CID_LEN); the card identifier is written as
 * a NUL-terminated text cut to fit, *length receives its byte count. */
typedef PYRESULT (*PFN_HWReadCID)(PYHANDLE handle, uint8_t *buffer, uint32_t *length);

/* Resolved, not called by the tool. */
typedef PYRESULT (*PFN_HWSelMF)(PYHANDLE handle);
typedef PYRESULT (*PFN_HWGetPinCacheFlag)(const char *reader, int32_t *flag);
typedef PYRESULT (*PFN_HWSetPinCacheFlag)(const char *reader, int32_t flag);
typedef PYRESULT (*PFN_HWDelMF)(PYHANDLE handle);
typedef PYRESULT (*PFN_HWSelDF)(PYHANDLE handle, uint32_t fileId);
typedef PYRESULT (*PFN_HWSelEF)(PYHANDLE handle, uint32_t fileId);
typedef PYRESULT (*PFN_HWCreateEF)(PYHANDLE handle, uint32_t fileId, uint32_t size);
typedef PYRESULT (*PFN_HWDelEF)(PYHANDLE handle, uint32_t fileId);
typedef PYRESULT (*PFN_HWReadEF)(PYHANDLE handle, uint32_t offset, uint8_t *buffer,
                                 uint32_t *length);
typedef PYRESULT (*PFN_HWWriteEF)(PYHANDLE handle, uint32_t offset, const uint8_t *data,
                                  uint32_t length);
typedef PYRESULT (*PFN_HWVerifyPin)(PYHANDLE handle, const char *pin, uint8_t *attemptsLeft);
typedef PYRESULT (*PFN_HWGetCOSVer)(PYHANDLE handle, char *version, uint32_t *length);
typedef PYRESULT (*PFN_PinCode)(const char *in, char *out, uint32_t *length);

/* ---- Command library: language ------------------------------------------ */

/* Never returns NULL: a missing text is "". The text stays valid until the
 * next LngLoadString call on the same thread. */
typedef const char *(*PFN_LngLoadString)(const char *section, const char *key);
/* Current language item, e.g. "0804"; at most PYLON_LANG_ITEM_MAX chars. */
typedef const char *(*PFN_LngGetDefaultItem)(void);
typedef PYRESULT (*PFN_LngSetDefaultItem)(const char *item);

#ifdef __cplusplus
}
#endif

#endif /* PYLON_TOKENAPI_H */
