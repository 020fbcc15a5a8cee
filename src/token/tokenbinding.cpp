/*
 * Loads two shared libraries named in an INI file, a device library and a command library, and
 * resolves their entry points into one table, ep_. bind() drops anything already loaded, reads
 * both names, loads the device library and then the command library, and fills each slot. It
 * records per library what was asked for, what was tried, why a load failed and which needed entry
 * points were absent. Every call wrapper checks its slot first, so an unresolved slot gives
 * PY_ERR_NOT_RESOLVED, a fallback value or "". release() unloads in the reverse dependency order
 * and empties the table so no slot points into unloaded code.
 */
#include "tokenbinding.h"

#include "base/utf8cut.h"
#include "ini/cini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// Size of the char buffer a library name is read into; a reported length of 260 or more is
// refused, so the longest accepted name is 259 bytes.
constexpr int kLibraryNameBuffer = 260;
// Fallback for key "Rel" when the INI file gives no command library name.
constexpr char kDefaultCommandLibrary[] = "ZRGeneralCSP";
// Fallback for key "QLC" when the INI file gives no device library name.
constexpr char kDefaultDeviceLibrary[] = "VEVivuvid";

// Calls the slot with the given arguments when it is resolved; otherwise returns
// PY_ERR_NOT_RESOLVED and leaves every output argument untouched.
template <typename Fn, typename... Args>
PYRESULT callOrMissing(Fn fn, Args... args) {
    return fn ? fn(args...) : PY_ERR_NOT_RESOLVED;
}

// A configuration query that is missing still fills its outputs.
template <typename Fn, typename Fallback, typename... Args>
PYRESULT queryOr(Fn fn, Fallback fallback, Args... args) {
    // The fallback runs only for a null slot, and the result is still PY_ERR_NOT_RESOLVED, so a
    // caller can tell a default from a value the library gave.
    if (fn) {
        return fn(args...);
    }
    fallback();
    return PY_ERR_NOT_RESOLVED;
}

// A null output is skipped; otherwise the UTF-8 text goes through pylon::copyToBuffer with the
// size the caller passes, such as PYLON_TITLE_LEN.
void fillText(char* out, std::size_t size, const char* text) {
    if (out) {
        pylon::copyToBuffer(QString::fromUtf8(text), out, size);
    }
}

// A null pointer is skipped, so a caller may pass nullptr for an output it does not want.
template <typename T>
void fillValue(T* out, T value) {
    if (out) {
        *out = value;
    }
}

// Why a file cannot be handed to the loader, or empty when it is a regular
// file (a symbolic link counts as its target). A FIFO would block the
// loader; a directory only draws guesses from it.
QString notLoadable(const QString& file) {
    struct stat st {};
    // stat follows symbolic links, so a dangling link fails with ENOENT and reads "no such file";
    // other failures such as EACCES give the system's text for errno.
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
        return errno == ENOENT ? QStringLiteral("no such file")
                               : QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISREG(st.st_mode)) {
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        return QStringLiteral("this is a directory, not a library file");
    }
    if (S_ISFIFO(st.st_mode)) {
        return QStringLiteral("this is a named pipe, not a library file");
    }
    // Reached for any other kind of file, for example a device node or a socket.
    return QStringLiteral("this is not a regular file");
}

// The files a bare name may stand for beside the program, in the order the
// loader itself would try them.
QStringList localVariants(const QString& name, const QString& exeDir) {
    // Example: name "foo" with exeDir "/opt/app" gives /opt/app/foo, /opt/app/libfoo.so,
    // /opt/app/foo.so; "libfoo" gives libfoo and libfoo.so; "libfoo.so.1" gives only itself.
    QStringList names{name};
    // ".so" anywhere in the name, not only at its end, stops any variant from being added.
    if (!name.contains(QLatin1String(".so"))) {
        if (!name.startsWith(QLatin1String("lib"))) {
            names << QStringLiteral("lib%1.so").arg(name);
        }
        names << name + QLatin1String(".so");
    }
    QStringList files;
    for (const QString& n : names) {
        files << QDir(exeDir).absoluteFilePath(n);
    }
    return files;
}

// Long values are shown by their two ends.
QString shownName(const QString& name) {
    constexpr int kHead = 80;
    constexpr int kTail = 40;
    // Names up to 140 characters are kept whole; a 300-character name becomes its first 80, "...",
    // its last 40 and "(300 characters)".
    if (name.size() <= kHead + kTail + 20) {
        return name;
    }
    return QStringLiteral("%1...%2 (%3 characters)")
        .arg(name.left(kHead), name.right(kTail))
        .arg(name.size());
}

}  // namespace

TokenBinding::TokenBinding() = default;

// Unloads both libraries, so no handle outlives the object.
TokenBinding::~TokenBinding() {
    release();
}

bool TokenBinding::loadFile(QLibrary& library, LibraryStatus& status, const QString& file) {
    // The file is recorded before any check, so problems() can name the exact path even when it
    // was refused.
    status.file = file;
    status.error = notLoadable(file);
    // On refusal, loaded keeps its earlier value; bind() resets the status first, so there it
    // stays false.
    if (!status.error.isEmpty()) {
        return false;
    }
    // An absolute name of an existing file is the only one the loader tries.
    library.setFileName(file);
    status.loaded = library.load();
    // A successful load clears any earlier error text, which keeps error empty whenever loaded is
    // true.
    status.error = status.loaded ? QString() : library.errorString();
    return status.loaded;
}

void TokenBinding::load(QLibrary& library, LibraryStatus& status, const QString& exeDir) {
    const QString& name = status.requested;
    // The file field stays empty here, which marks that nothing was handed to the loader.
    if (name.isEmpty()) {
        status.error = QStringLiteral("no library is named");
        return;
    }
    // A path is taken against exeDir, never the working directory.
    if (name.contains(QLatin1Char('/'))) {
        // Example: "lib/x.so" with exeDir "/opt/app" becomes /opt/app/lib/x.so, while an absolute
        // path such as "/usr/lib/x.so" is kept as it is.
        loadFile(library, status, QDir(exeDir).absoluteFilePath(name));
        return;
    }
    // A bare name: beside the program first, then the system's search path.
    for (const QString& file : localVariants(name, exeDir)) {
        // exists() is false for a dangling link, so isSymLink() also catches it; loadFile then
        // reports that path rather than falling through to a system search. The first variant
        // found is the only one tried, even if it then fails to load.
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
            loadFile(library, status, file);
            return;
        }
    }
    // No local file matched: the bare name goes to the loader unchanged, so its own search rules
    // apply.
    library.setFileName(name);
    status.file = name;
    status.loaded = library.load();
    if (status.loaded) {
        return;
    }
    const QString reason = library.errorString();
    // Only a "No such file" error is replaced by text naming exeDir; any other loader message,
    // such as an unresolved dependency, is passed on as it is.
    status.error = reason.contains(QLatin1String("No such file"))
                       ? QStringLiteral(
                             "not found beside the program (%1) nor in the "
                             "system's library path")
                             .arg(exeDir)
                       : reason;
}

void TokenBinding::bind(const QString& iniPath, const QString& exeDir) {
    // Releasing and resetting first lets bind() be called again without stale handles, errors or
    // missing lists from an earlier call.
    release();
    ep_ = {};
    device_ = {};
    command_ = {};
    deviceLib_ = std::make_unique<QLibrary>();
    commandLib_ = std::make_unique<QLibrary>();

    // A name that does not fit its buffer would be loaded cut, naming some
    // other file: such a library is refused instead.
    const CIni ini(iniPath);
    // The char overload returns only the length used for the size check; requested comes from the
    // QString overload, so problems() shows the full name even when it is refused. Example: a
    // 300-byte value gives a length of at least 260, an error citing 259 bytes, and no load
    // attempt.
    const auto readName = [&ini](const char* key, const char* fallback, LibraryStatus& status) {
        char name[kLibraryNameBuffer];
        const int length = ini.ReadString("Module", key, name, kLibraryNameBuffer, fallback);
        status.requested = ini.ReadString(QStringLiteral("Module"), QString::fromLatin1(key),
                                          QString::fromLatin1(fallback));
        if (length >= kLibraryNameBuffer) {
            status.error =
                QStringLiteral("the name is longer than %1 bytes").arg(kLibraryNameBuffer - 1);
            return false;
        }
        return true;
    };
    // Names are read command first, but loading below runs device first; the two orders are
    // independent.
    const bool commandNameFits = readName("Rel", kDefaultCommandLibrary, command_);
    const bool deviceNameFits = readName("QLC", kDefaultDeviceLibrary, device_);

    // Device library first, as its callbacks may be registered while the
    // command library is still coming up in other configurations.
    if (deviceNameFits) {
        load(*deviceLib_, device_, exeDir);
    }
    if (commandNameFits) {
        load(*commandLib_, command_, exeDir);
    }

    QLibrary& cmd = *commandLib_;
    QLibrary& dev = *deviceLib_;
// A slot is filled only from a loaded library, otherwise it is null. An unresolved symbol in a
// loaded library is added to that library's missing list only if its use is EntryUse::Called;
// other absent slots stay null without being reported.
#define PYLON_RESOLVE_FROM(lib, status, fn, use)                                        \
    ep_.fn = lib.isLoaded() ? reinterpret_cast<PFN_##fn>(lib.resolve(#fn)) : nullptr;   \
    if (lib.isLoaded() && !ep_.fn && pylon::EntryUse::use == pylon::EntryUse::Called) { \
        status.missing << QStringLiteral(#fn);                                          \
    }
#define PYLON_RESOLVE_COMMAND(fn, use) PYLON_RESOLVE_FROM(cmd, command_, fn, use)
#define PYLON_RESOLVE_DEVICE(fn, use) PYLON_RESOLVE_FROM(dev, device_, fn, use)
    // Language entry points are resolved from the command library, so they are listed under
    // command_.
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
    // reset() is harmless when the pointer is already null, which makes repeated release() calls a
    // no-op.
    deviceLib_.reset();
    if (commandLib_ && commandLib_->isLoaded()) {
        commandLib_->unload();
    }
    commandLib_.reset();
    // Only the loaded flags change; requested, file, error and missing keep what bind() set.
    device_.loaded = false;
    command_.loaded = false;
    // Slots point into unloaded code now; forget them so nothing calls it.
    ep_ = {};
}

bool TokenBinding::isDeviceLoaded() const {
    // False both before the first bind() and after release(), when the pointer is null.
    return deviceLib_ && deviceLib_->isLoaded();
}

bool TokenBinding::isCommandLoaded() const {
    return commandLib_ && commandLib_->isLoaded();
}

// Unlike LibraryStatus::missing, this checks the slots whether or not their library loaded, so a
// failed load lists every Called entry point it would have supplied.
QStringList TokenBinding::missingEntryPoints() const {
    QStringList missing;
#define PYLON_CHECK(fn, use)                                          \
    if (!ep_.fn && pylon::EntryUse::use == pylon::EntryUse::Called) { \
        missing << QStringLiteral(#fn);                               \
    }
    PYLON_COMMAND_ENTRY_POINTS(PYLON_CHECK)
    PYLON_DEVICE_ENTRY_POINTS(PYLON_CHECK)
    PYLON_LANGUAGE_ENTRY_POINTS(PYLON_CHECK)
#undef PYLON_CHECK
    return missing;
}

QStringList TokenBinding::problems() const {
    QStringList lines;
    // Device first, then command. A library that is not loaded gives "name: error", a loaded one
    // lacking Called entry points gives a "lacks" line, and a complete one adds nothing.
    for (const LibraryStatus* lib : {&device_, &command_}) {
        const QString name = shownName(lib->requested);
        if (!lib->loaded) {
            lines << QStringLiteral("%1: %2").arg(name, lib->error);
        } else if (!lib->missing.isEmpty()) {
            lines << QStringLiteral("%1: lacks the entry points %2")
                         .arg(name, lib->missing.join(QLatin1String(", ")));
        }
    }
    return lines;
}

// Reader and connection calls, forwarded to the device library's slots through callOrMissing.
PYRESULT TokenBinding::QLListReaders(char* b, uint32_t* l, uint32_t* c) const {
    return callOrMissing(ep_.QLListReaders, b, l, c);
}
PYRESULT TokenBinding::QLGetDevState(const char* r, uint32_t* s) const {
    return callOrMissing(ep_.QLGetDevState, r, s);
}
// True only when the state call returns PY_OK and reports PY_DEVSTATE_PRESENT; an unresolved
// QLGetDevState or any error gives false. QByteArray::constData() is NUL-terminated.
bool TokenBinding::hasUsableToken(const QByteArray& reader) const {
    uint32_t state = 0;
    return QLGetDevState(reader.constData(), &state) == PY_OK && state == PY_DEVSTATE_PRESENT;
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

// Token commands, forwarded to the command library's slots; a missing slot leaves every output
// buffer unwritten.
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

// Each configuration query falls back to the default listed in the header, through queryOr, and
// then still returns PY_ERR_NOT_RESOLVED.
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
    // The comma operator runs both fills, and each null pointer is skipped on its own, so one
    // bound can be asked for without the other.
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
// Returns a value rather than a PYRESULT, so a missing slot cannot be told apart from a library
// answer of 0.
int32_t TokenBinding::QRIsInputNumber(const char* t) const {
    return ep_.QRIsInputNumber ? ep_.QRIsInputNumber(t) : 0;
}
uint32_t TokenBinding::QRGetPWSGrade(const char* t, int32_t s) const {
    // Likewise, a missing slot gives 1 with no sign that the library was not asked.
    return ep_.QRGetPWSGrade ? ep_.QRGetPWSGrade(t, s) : 1u;
}

// Certificate store and PIN cache calls; each gives PY_ERR_NOT_RESOLVED when its slot is null.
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

// Forwarded through callOrMissing, so an unresolved slot leaves the buffer and length unwritten.
PYRESULT TokenBinding::HWReadCID(PYHANDLE h, uint8_t* b, uint32_t* l) const {
    return callOrMissing(ep_.HWReadCID, h, b, l);
}

const char* TokenBinding::LngLoadString(const char* section, const char* key) const {
    // Never returns null: a missing slot and a null result from the library both become "", a
    // literal with static storage that the caller must not free.
    const char* text = ep_.LngLoadString ? ep_.LngLoadString(section, key) : nullptr;
    return text ? text : "";
}
const char* TokenBinding::LngGetDefaultItem() const {
    const char* item = ep_.LngGetDefaultItem ? ep_.LngGetDefaultItem() : nullptr;
    return item ? item : "";
}
// Unlike the two lookups above, a missing slot is reported as PY_ERR_NOT_RESOLVED instead of being
// hidden.
PYRESULT TokenBinding::LngSetDefaultItem(const char* item) const {
    return callOrMissing(ep_.LngSetDefaultItem, item);
}
