#pragma once

#include "entrypoints.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

// The two token libraries and their entry points. Every call goes through a
// wrapper that never calls an unresolved slot: a token call then fails with
// PY_ERR_NOT_RESOLVED, a configuration query fills the default documented
// next to it, and a text lookup gives "".
class TokenBinding {
public:
    struct LibraryStatus {
        QString requested;    // the INI value as written, or the default name
        QString file;         // what the loader was given (empty: nothing was tried)
        QString error;        // why it is not loaded, in plain words; empty when loaded
        QStringList missing;  // entry points the tool calls that the library lacks
        bool loaded = false;
    };

    TokenBinding();
    ~TokenBinding();
    TokenBinding(const TokenBinding&) = delete;
    TokenBinding& operator=(const TokenBinding&) = delete;

    // Reads section "Module" (keys "Rel" and "QLC") of iniPath, loads the
    // device library, then the command library, and resolves every entry
    // point. Relative names resolve against exeDir, never the working dir.
    void bind(const QString& iniPath, const QString& exeDir);
    // Frees the device library, then the command library. Safe to repeat.
    void release();

    const LibraryStatus& device() const { return device_; }
    const LibraryStatus& command() const { return command_; }
    bool isDeviceLoaded() const;
    bool isCommandLoaded() const;
    QStringList missingEntryPoints() const;  // called entry points left unresolved
    // One line per library that cannot serve the tool (not loaded, or missing
    // entry points the tool calls), naming it as pylon.ini does; empty when
    // both are complete.
    QStringList problems() const;
    const EntryPoints& slots() const { return ep_; }

    // Device library.
    PYRESULT QLListReaders(char* buffer, uint32_t* length, uint32_t* count) const;
    PYRESULT QLGetDevState(const char* reader, uint32_t* state) const;
    // The reader's state could be read and says a usable token is in it.
    bool hasUsableToken(const QByteArray& reader) const;
    PYRESULT QLSetDevChgFunc(const char* reader, PFN_DevChangeCallback arrival,
                             PFN_DevChangeCallback removal, void* context, uint32_t flags) const;
    PYRESULT QLConnectDev(const char* reader, PYHANDLE* handle) const;
    PYRESULT QLBeginTransaction(PYHANDLE handle) const;
    PYRESULT QLEndTransaction(PYHANDLE handle) const;
    PYRESULT QLDisconnectDev(PYHANDLE handle) const;

    // Token commands.
    PYRESULT QC_GetHWApp(PYHANDLE h, const char* reader, uint32_t* flags) const;
    PYRESULT QC_ReadLabel(PYHANDLE h, const char* reader, char* label, uint32_t* length) const;
    PYRESULT QC_WriteLabel(PYHANDLE h, const char* reader, const char* pin, const char* label,
                           uint8_t* attemptsLeft) const;
    PYRESULT QC_GetSerial(PYHANDLE h, const char* reader, char* serial) const;
    PYRESULT QC_GetDevType(PYHANDLE h, const char* reader, int32_t* type) const;
    PYRESULT QC_GetTotalSize(PYHANDLE h, const char* reader, uint32_t* size) const;
    PYRESULT QC_GetFreeSize(PYHANDLE h, const char* reader, uint32_t* size) const;
    PYRESULT QC_GetUserPinRetryNum(PYHANDLE h, const char* reader, int32_t* count) const;
    PYRESULT QC_VerifyUserPin(PYHANDLE h, const char* reader, const char* pin,
                              uint8_t* attemptsLeft) const;
    PYRESULT QC_ChangeUserPin(PYHANDLE h, const char* reader, const char* oldPin,
                              const char* newPin, uint8_t* attemptsLeft) const;
    PYRESULT QC_GetContainerNum(PYHANDLE h, const char* reader, uint32_t* count) const;
    PYRESULT QC_ReadCert(PYHANDLE h, const char* reader, const char* container, uint32_t keySpec,
                         uint8_t* buffer, uint32_t* length) const;
    PYRESULT QC_ReadCSPCtrl(PYHANDLE h, const char* reader, uint8_t* block, uint32_t* size) const;
    PYRESULT QC_CreateFile(PYHANDLE h, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                           uint32_t fileSize) const;
    PYRESULT QC_ReadFile(PYHANDLE h, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                         uint8_t* buffer, uint32_t* length, uint8_t* status) const;
    PYRESULT QC_WriteFile(PYHANDLE h, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                          const uint8_t* data, uint32_t length, uint8_t* status) const;

    // Configuration queries; defaults when unresolved in brackets.
    PYRESULT QRGetUserTitle(char* text) const;                       // ["Pylon"]
    PYRESULT QRGetHWName(char* text) const;                          // ["USB Key"]
    PYRESULT QRGetMsnTitle(char* text) const;                        // ["Pylon Notice"]
    PYRESULT QRGetPinLen(int32_t* minimum, int32_t* maximum) const;  // [6, 16]
    PYRESULT QRGetPinModeEx(int32_t* mode) const;                    // [0]
    PYRESULT QRGetDefaultUserPin(char* pin) const;                   // [""]
    PYRESULT QRGetTwoRSAType(int32_t* flag) const;                   // [1]
    PYRESULT QRGetMsnType(int32_t* mode) const;                      // [1]
    PYRESULT QRGetRegCertInfoLen(uint32_t* length) const;            // [4096]
    PYRESULT QRGetVerifyPINTime(uint32_t* ms) const;                 // [1000]
    PYRESULT QRGetSoftKeyBoardMode(int32_t* mode) const;             // [0]
    PYRESULT QRGetCertExpiredDays(uint32_t* days) const;             // [30]
    int32_t QRIsInputNumber(const char* text) const;                 // [0]
    uint32_t QRGetPWSGrade(const char* text, int32_t scale) const;   // [1]

    // Certificate store and PIN cache.
    PYRESULT CSPLoadCertToIE(const char* reader, int32_t* u1, int32_t* u2, int32_t* u3, char* text,
                             uint32_t* length) const;
    PYRESULT CSPRefreshIECert(const char* readerList) const;
    PYRESULT CSPUnAllIECert() const;
    PYRESULT PYCreateCachedPin() const;
    PYRESULT PYCreateCachedCSP() const;
    PYRESULT PYRefreshCachedPin(const char* readerList) const;
    PYRESULT PYClearCachedCSP() const;
    PYRESULT PYClearAllCachedPin() const;

    PYRESULT HWReadCID(PYHANDLE handle, uint8_t* buffer, uint32_t* length) const;

    // Language.
    const char* LngLoadString(const char* section, const char* key) const;  // [""]
    const char* LngGetDefaultItem() const;                                  // [""]
    PYRESULT LngSetDefaultItem(const char* item) const;

private:
    void load(QLibrary& library, LibraryStatus& status, const QString& exeDir);
    bool loadFile(QLibrary& library, LibraryStatus& status, const QString& file);

    std::unique_ptr<QLibrary> deviceLib_;
    std::unique_ptr<QLibrary> commandLib_;
    LibraryStatus device_;
    LibraryStatus command_;
    EntryPoints ep_;
};
