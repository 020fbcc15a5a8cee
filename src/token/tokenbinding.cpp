#include "tokenbinding.h"

#include "ini/cini.h"
#include "ini/utf8cut.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

constexpr int kLibraryNameBuffer = 260;
constexpr char kDefaultCommandLibrary[] = "ZRGeneralCSP";
constexpr char kDefaultDeviceLibrary[] = "VEVivuvid";

template <typename Fn, typename... Args>
PYRESULT callOrMissing(Fn fn, Args... args) {
    return fn ? fn(args...) : PY_ERR_NOT_RESOLVED;
}

// A configuration query that is missing still fills its outputs.
template <typename Fn, typename Fallback, typename... Args>
PYRESULT queryOr(Fn fn, Fallback fallback, Args... args) {
    if (fn) {
        return fn(args...);
    }
    fallback();
    return PY_ERR_NOT_RESOLVED;
}

void fillText(char* out, std::size_t size, const char* text) {
    if (out) {
        pylon::copyToBuffer(QString::fromUtf8(text), out, size);
    }
}

template <typename T>
void fillValue(T* out, T value) {
    if (out) {
        *out = value;
    }
}

// Candidates for one configured name. A path is taken against exeDir; a bare
// name is tried in exeDir first (with the loader's own prefix/suffix rules)
// and only then handed to the system search, which never looks in the
// working directory.
QStringList candidates(const QString& name, const QString& exeDir) {
    if (QFileInfo(name).isAbsolute()) {
        return {name};
    }
    const QString local = QDir(exeDir).filePath(name);
    if (name.contains(QLatin1Char('/'))) {
        return {local};
    }
    return {local, name};
}

}  // namespace

TokenBinding::TokenBinding() = default;

TokenBinding::~TokenBinding() {
    release();
}

void TokenBinding::load(QLibrary& library, LibraryStatus& status, const QString& exeDir) {
    const QStringList files = candidates(status.requested, exeDir);
    for (const QString& file : files) {
        library.setFileName(file);
        status.file = file;
        if (library.load()) {
            status.loaded = true;
            status.error.clear();
            return;
        }
        // Keep the first reason when the local file existed but failed; it
        // says more than "not found" from the system search.
        if (status.error.isEmpty() || file == files.first()) {
            status.error = library.errorString();
        }
    }
    status.file = files.first();
}

void TokenBinding::bind(const QString& iniPath, const QString& exeDir) {
    release();
    ep_ = {};
    device_ = {};
    command_ = {};
    deviceLib_ = std::make_unique<QLibrary>();
    commandLib_ = std::make_unique<QLibrary>();

    CIni ini(iniPath);
    char name[kLibraryNameBuffer];
    ini.ReadString("Module", "Rel", name, kLibraryNameBuffer, kDefaultCommandLibrary);
    command_.requested = QString::fromUtf8(name);
    ini.ReadString("Module", "QLC", name, kLibraryNameBuffer, kDefaultDeviceLibrary);
    device_.requested = QString::fromUtf8(name);

    // Device library first, as its callbacks may be registered while the
    // command library is still coming up in other configurations.
    load(*deviceLib_, device_, exeDir);
    load(*commandLib_, command_, exeDir);

    QLibrary& cmd = *commandLib_;
    QLibrary& dev = *deviceLib_;
#define PYLON_RESOLVE_FROM(lib, fn) \
    ep_.fn = lib.isLoaded() ? reinterpret_cast<PFN_##fn>(lib.resolve(#fn)) : nullptr;
#define PYLON_RESOLVE_COMMAND(fn) PYLON_RESOLVE_FROM(cmd, fn)
#define PYLON_RESOLVE_DEVICE(fn) PYLON_RESOLVE_FROM(dev, fn)
    PYLON_COMMAND_ENTRY_POINTS(PYLON_RESOLVE_COMMAND)
    PYLON_DEVICE_ENTRY_POINTS(PYLON_RESOLVE_DEVICE)
    PYLON_LANGUAGE_ENTRY_POINTS(PYLON_RESOLVE_COMMAND)
#undef PYLON_RESOLVE_DEVICE
#undef PYLON_RESOLVE_COMMAND
#undef PYLON_RESOLVE_FROM
}

void TokenBinding::release() {
    // Device library first: its threads call back into code that uses the
    // command library.
    if (deviceLib_ && deviceLib_->isLoaded()) {
        deviceLib_->unload();
    }
    deviceLib_.reset();
    if (commandLib_ && commandLib_->isLoaded()) {
        commandLib_->unload();
    }
    commandLib_.reset();
    // Slots point into unloaded code now; forget them so nothing calls it.
    ep_ = {};
}

bool TokenBinding::isDeviceLoaded() const {
    return deviceLib_ && deviceLib_->isLoaded();
}

bool TokenBinding::isCommandLoaded() const {
    return commandLib_ && commandLib_->isLoaded();
}

QStringList TokenBinding::missingEntryPoints() const {
    QStringList missing;
#define PYLON_CHECK(fn)                 \
    if (!ep_.fn) {                      \
        missing << QStringLiteral(#fn); \
    }
    PYLON_COMMAND_ENTRY_POINTS(PYLON_CHECK)
    PYLON_DEVICE_ENTRY_POINTS(PYLON_CHECK)
    PYLON_LANGUAGE_ENTRY_POINTS(PYLON_CHECK)
#undef PYLON_CHECK
    return missing;
}

PYRESULT TokenBinding::QLListReaders(char* b, uint32_t* l, uint32_t* c) const {
    return callOrMissing(ep_.QLListReaders, b, l, c);
}
PYRESULT TokenBinding::QLGetDevState(const char* r, uint32_t* s) const {
    return callOrMissing(ep_.QLGetDevState, r, s);
}
PYRESULT TokenBinding::QLSetDevChgFunc(const char* r, PFN_DevChangeCallback a,
                                       PFN_DevChangeCallback rm, void* ctx, uint32_t f) const {
    return callOrMissing(ep_.QLSetDevChgFunc, r, a, rm, ctx, f);
}
PYRESULT TokenBinding::QLConnectDev(const char* r, PYHANDLE* h) const {
    return callOrMissing(ep_.QLConnectDev, r, h);
}
PYRESULT TokenBinding::QLBeginTransaction(PYHANDLE h) const {
    return callOrMissing(ep_.QLBeginTransaction, h);
}
PYRESULT TokenBinding::QLEndTransaction(PYHANDLE h) const {
    return callOrMissing(ep_.QLEndTransaction, h);
}
PYRESULT TokenBinding::QLDisconnectDev(PYHANDLE h) const {
    return callOrMissing(ep_.QLDisconnectDev, h);
}

PYRESULT TokenBinding::QC_GetHWApp(PYHANDLE h, const char* r, uint32_t* f) const {
    return callOrMissing(ep_.QC_GetHWApp, h, r, f);
}
PYRESULT TokenBinding::QC_ReadLabel(PYHANDLE h, const char* r, char* l, uint32_t* n) const {
    return callOrMissing(ep_.QC_ReadLabel, h, r, l, n);
}
PYRESULT TokenBinding::QC_WriteLabel(PYHANDLE h, const char* r, const char* p, const char* l,
                                     uint8_t* a) const {
    return callOrMissing(ep_.QC_WriteLabel, h, r, p, l, a);
}
PYRESULT TokenBinding::QC_GetSerial(PYHANDLE h, const char* r, char* s) const {
    return callOrMissing(ep_.QC_GetSerial, h, r, s);
}
PYRESULT TokenBinding::QC_GetDevType(PYHANDLE h, const char* r, int32_t* t) const {
    return callOrMissing(ep_.QC_GetDevType, h, r, t);
}
PYRESULT TokenBinding::QC_GetTotalSize(PYHANDLE h, const char* r, uint32_t* s) const {
    return callOrMissing(ep_.QC_GetTotalSize, h, r, s);
}
PYRESULT TokenBinding::QC_GetFreeSize(PYHANDLE h, const char* r, uint32_t* s) const {
    return callOrMissing(ep_.QC_GetFreeSize, h, r, s);
}
PYRESULT TokenBinding::QC_GetUserPinRetryNum(PYHANDLE h, const char* r, int32_t* c) const {
    return callOrMissing(ep_.QC_GetUserPinRetryNum, h, r, c);
}
PYRESULT TokenBinding::QC_VerifyUserPin(PYHANDLE h, const char* r, const char* p,
                                        uint8_t* a) const {
    return callOrMissing(ep_.QC_VerifyUserPin, h, r, p, a);
}
PYRESULT TokenBinding::QC_ChangeUserPin(PYHANDLE h, const char* r, const char* o, const char* n,
                                        uint8_t* a) const {
    return callOrMissing(ep_.QC_ChangeUserPin, h, r, o, n, a);
}
PYRESULT TokenBinding::QC_GetContainerNum(PYHANDLE h, const char* r, uint32_t* c) const {
    return callOrMissing(ep_.QC_GetContainerNum, h, r, c);
}
PYRESULT TokenBinding::QC_ReadCert(PYHANDLE h, const char* r, const char* c, uint32_t k, uint8_t* b,
                                   uint32_t* l) const {
    return callOrMissing(ep_.QC_ReadCert, h, r, c, k, b, l);
}
PYRESULT TokenBinding::QC_ReadCSPCtrl(PYHANDLE h, const char* r, uint8_t* b, uint32_t* s) const {
    return callOrMissing(ep_.QC_ReadCSPCtrl, h, r, b, s);
}
PYRESULT TokenBinding::QC_CreateFile(PYHANDLE h, const char* r, uint32_t a, uint32_t b, uint32_t c,
                                     uint32_t s) const {
    return callOrMissing(ep_.QC_CreateFile, h, r, a, b, c, s);
}
PYRESULT TokenBinding::QC_ReadFile(PYHANDLE h, const char* r, uint32_t a, uint32_t b, uint32_t c,
                                   uint8_t* buf, uint32_t* l, uint8_t* st) const {
    return callOrMissing(ep_.QC_ReadFile, h, r, a, b, c, buf, l, st);
}
PYRESULT TokenBinding::QC_WriteFile(PYHANDLE h, const char* r, uint32_t a, uint32_t b, uint32_t c,
                                    const uint8_t* d, uint32_t l, uint8_t* st) const {
    return callOrMissing(ep_.QC_WriteFile, h, r, a, b, c, d, l, st);
}

PYRESULT TokenBinding::QRGetUserTitle(char* t) const {
    return queryOr(
        ep_.QRGetUserTitle, [t] { fillText(t, PYLON_TITLE_LEN, "Pylon"); }, t);
}
PYRESULT TokenBinding::QRGetHWName(char* t) const {
    return queryOr(
        ep_.QRGetHWName, [t] { fillText(t, PYLON_TITLE_LEN, "USB Key"); }, t);
}
PYRESULT TokenBinding::QRGetMsnTitle(char* t) const {
    return queryOr(
        ep_.QRGetMsnTitle, [t] { fillText(t, PYLON_TITLE_LEN, "Pylon Notice"); }, t);
}
PYRESULT TokenBinding::QRGetPinLen(int32_t* mn, int32_t* mx) const {
    return queryOr(
        ep_.QRGetPinLen, [mn, mx] { fillValue(mn, 6), fillValue(mx, 16); }, mn, mx);
}
PYRESULT TokenBinding::QRGetPinModeEx(int32_t* m) const {
    return queryOr(
        ep_.QRGetPinModeEx, [m] { fillValue(m, 0); }, m);
}
PYRESULT TokenBinding::QRGetDefaultUserPin(char* p) const {
    return queryOr(
        ep_.QRGetDefaultUserPin, [p] { fillText(p, PYLON_DEFAULT_PIN_LEN, ""); }, p);
}
PYRESULT TokenBinding::QRGetTwoRSAType(int32_t* f) const {
    return queryOr(
        ep_.QRGetTwoRSAType, [f] { fillValue(f, 1); }, f);
}
PYRESULT TokenBinding::QRGetMsnType(int32_t* m) const {
    return queryOr(
        ep_.QRGetMsnType, [m] { fillValue(m, 1); }, m);
}
PYRESULT TokenBinding::QRGetRegCertInfoLen(uint32_t* l) const {
    return queryOr(
        ep_.QRGetRegCertInfoLen, [l] { fillValue(l, 4096u); }, l);
}
PYRESULT TokenBinding::QRGetVerifyPINTime(uint32_t* ms) const {
    return queryOr(
        ep_.QRGetVerifyPINTime, [ms] { fillValue(ms, 1000u); }, ms);
}
PYRESULT TokenBinding::QRGetSoftKeyBoardMode(int32_t* m) const {
    return queryOr(
        ep_.QRGetSoftKeyBoardMode, [m] { fillValue(m, 0); }, m);
}
PYRESULT TokenBinding::QRGetCertExpiredDays(uint32_t* d) const {
    return queryOr(
        ep_.QRGetCertExpiredDays, [d] { fillValue(d, 30u); }, d);
}
int32_t TokenBinding::QRIsInputNumber(const char* t) const {
    return ep_.QRIsInputNumber ? ep_.QRIsInputNumber(t) : 0;
}
uint32_t TokenBinding::QRGetPWSGrade(const char* t, int32_t s) const {
    return ep_.QRGetPWSGrade ? ep_.QRGetPWSGrade(t, s) : 1u;
}

PYRESULT TokenBinding::CSPLoadCertToIE(const char* r, int32_t* u1, int32_t* u2, int32_t* u3,
                                       char* t, uint32_t* l) const {
    return callOrMissing(ep_.CSPLoadCertToIE, r, u1, u2, u3, t, l);
}
PYRESULT TokenBinding::CSPRefreshIECert(const char* list) const {
    return callOrMissing(ep_.CSPRefreshIECert, list);
}
PYRESULT TokenBinding::CSPUnAllIECert() const {
    return callOrMissing(ep_.CSPUnAllIECert);
}
PYRESULT TokenBinding::PYCreateCachedPin() const {
    return callOrMissing(ep_.PYCreateCachedPin);
}
PYRESULT TokenBinding::PYCreateCachedCSP() const {
    return callOrMissing(ep_.PYCreateCachedCSP);
}
PYRESULT TokenBinding::PYRefreshCachedPin(const char* list) const {
    return callOrMissing(ep_.PYRefreshCachedPin, list);
}
PYRESULT TokenBinding::PYClearCachedCSP() const {
    return callOrMissing(ep_.PYClearCachedCSP);
}
PYRESULT TokenBinding::PYClearAllCachedPin() const {
    return callOrMissing(ep_.PYClearAllCachedPin);
}

PYRESULT TokenBinding::HWReadCID(PYHANDLE h, uint8_t* b, uint32_t* l) const {
    return callOrMissing(ep_.HWReadCID, h, b, l);
}

const char* TokenBinding::LngLoadString(const char* section, const char* key) const {
    const char* text = ep_.LngLoadString ? ep_.LngLoadString(section, key) : nullptr;
    return text ? text : "";
}
const char* TokenBinding::LngGetDefaultItem() const {
    const char* item = ep_.LngGetDefaultItem ? ep_.LngGetDefaultItem() : nullptr;
    return item ? item : "";
}
PYRESULT TokenBinding::LngSetDefaultItem(const char* item) const {
    return callOrMissing(ep_.LngSetDefaultItem, item);
}
