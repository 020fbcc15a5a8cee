/*
 * Sets up and tears down one test's PKCS#11 environment. The constructor saves seven environment
 * variables, points HOME, XDG_CONFIG_HOME, SOFTHSM2_CONF and PASSTHROUGH_P11_MODULE into the
 * temporary directory, writes a SoftHSM2 config and copies the backend's two libraries there.
 * Tokens are created with softhsm2-util and filled through SoftHSM2's own function list, opened
 * with dlopen and finalised again each time. After that, load() opens the copied command library,
 * whose symbols readerNames(), readerOf() and resolve() reach. The destructor unloads that library
 * and restores every saved variable.
 */
#include "p11world.h"

#include "support/pinchangetag.h"
#include "token/tokenbinding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <openssl/x509.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

QByteArray envOrEmpty(const char* name) {
    return qgetenv(name);
}

// An empty saved value is restored as unset, so a variable that was set to empty before ends up
// unset afterwards.
void restoreEnv(const char* name, const QByteArray& value) {
    if (value.isEmpty()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

// The DER of the certificate's subject, issuer and serial number, as
// PKCS#11 stores them beside the value (NSS finds certificates by them).
struct CertNames {
    QByteArray subject, issuer, serial;
};

// Returns three empty arrays when the DER does not parse, so the certificate's name attributes are
// then stored with length zero.
CertNames namesOf(const QByteArray& der) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &in, der.size());
    if (!cert) {
        return {};
    }
    // With a null output pointer the i2d encoder allocates the buffer. A negative length, meaning
    // an error, yields an empty array.
    auto encode = [](auto encoder, auto* value) {
        unsigned char* out = nullptr;
        const int n = encoder(value, &out);
        QByteArray bytes(reinterpret_cast<const char*>(out), n > 0 ? n : 0);
        OPENSSL_free(out);
        return bytes;
    };
    // The subject, issuer and serial getters return pointers into cert, so only cert itself is
    // freed.
    CertNames names{encode(i2d_X509_NAME, X509_get_subject_name(cert)),
                    encode(i2d_X509_NAME, X509_get_issuer_name(cert)),
                    encode(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert))};
    X509_free(cert);
    return names;
}

}  // namespace

P11World::P11World()
    : oldConf_(envOrEmpty("SOFTHSM2_CONF")),
      oldXdg_(envOrEmpty("XDG_CONFIG_HOME")),
      oldHome_(envOrEmpty("HOME")),
      oldState_(envOrEmpty("XDG_STATE_HOME")),
      oldData_(envOrEmpty("XDG_DATA_HOME")),
      oldCache_(envOrEmpty("XDG_CACHE_HOME")),
      oldPassThrough_(envOrEmpty("PASSTHROUGH_P11_MODULE")) {
    // tokens is the directory the generated softhsm2.conf names as its token store.
    QDir().mkpath(dir() + "/tokens");
    QDir().mkpath(home());
    qputenv("HOME", QFile::encodeName(home()));
    // With these unset, their defaults fall below the new HOME.
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("XDG_DATA_HOME");
    // Pylon's Firefox profile is found below the cache folder: the test home's.
    qunsetenv("XDG_CACHE_HOME");
    // When SoftHSM2 is not installed, softHsmModule() is empty and the variable is set to an empty
    // value.
    qputenv("PASSTHROUGH_P11_MODULE", QFile::encodeName(softHsmModule()));
    QFile conf(dir() + "/softhsm2.conf");
    if (conf.open(QIODevice::WriteOnly)) {
        conf.write(QStringLiteral("directories.tokendir = %1/tokens\nobjectstore.backend = file\n"
                                  "log.level = ERROR\n")
                       .arg(dir())
                       .toUtf8());
    }
    qputenv("SOFTHSM2_CONF", QFile::encodeName(conf.fileName()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir() + "/config"));
    // The libraries are copied under the same names that installTool()'s pylon.ini lists.
    for (const char* lib : {"libpylon-p11-qlc.so", "libpylon-p11-rel.so"}) {
        QFile::copy(QStringLiteral(PYLON_BIN_DIR "/") + lib, dir() + '/' + lib);
    }
}

P11World::~P11World() {
    // The copied libraries are closed before the variables are restored and before the member
    // QTemporaryDir deletes the directory.
    unload();
    restoreEnv("SOFTHSM2_CONF", oldConf_);
    restoreEnv("XDG_CONFIG_HOME", oldXdg_);
    restoreEnv("HOME", oldHome_);
    restoreEnv("XDG_STATE_HOME", oldState_);
    restoreEnv("XDG_DATA_HOME", oldData_);
    restoreEnv("XDG_CACHE_HOME", oldCache_);
    restoreEnv("PASSTHROUGH_P11_MODULE", oldPassThrough_);
}

QString P11World::softHsmModule() {
    // Returns the first of these fixed locations that exists.
    for (const char* path :
         {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
          "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so"}) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

QString P11World::initToken(const QString& label, const QString& pin) {
    QProcess p;
    // --free puts the token in the next free slot. The wait allows up to 60 seconds.
    p.start(QStringLiteral("softhsm2-util"),
            {"--init-token", "--free", "--label", label, "--pin", pin, "--so-pin", "87654321"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {};
    }
    QString serial;
    // The serial as the module reports it, blanks trimmed.
    void* lib = dlopen(softHsmModule().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    CK_C_GetFunctionList get =
        lib ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList")) : nullptr;
    CK_FUNCTION_LIST* f = nullptr;
    if (get && get(&f) == CKR_OK && f->C_Initialize(nullptr) == CKR_OK) {
        // n goes in as the array's capacity and comes back as the count of slots holding a token.
        // With more than 16 tokens the call fails and no serial is found.
        CK_ULONG n = 16;
        CK_SLOT_ID slots[16];
        if (f->C_GetSlotList(CK_TRUE, slots, &n) == CKR_OK) {
            for (CK_ULONG i = 0; i < n; ++i) {
                CK_TOKEN_INFO info{};
                f->C_GetTokenInfo(slots[i], &info);
                // Label and serial are fixed-width fields of 32 and 16 bytes, blank-padded and not
                // NUL-terminated. If several tokens share a label, the last one matched wins.
                const QString l =
                    QString::fromUtf8(reinterpret_cast<char*>(info.label), 32).trimmed();
                if (l == label) {
                    serial =
                        QString::fromUtf8(reinterpret_cast<char*>(info.serialNumber), 16).trimmed();
                }
            }
        }
        // Finalising releases the module, so the backend can initialise SoftHSM2 itself later.
        f->C_Finalize(nullptr);
    }
    if (lib) {
        dlclose(lib);
    }
    return serial;
}

// Only the first token with a matching label is used. Failing to open a session or to log in ends
// the search with false, and edit never runs.
bool P11World::editToken(const QString& label, const QString& pin, const Edit& edit) {
    void* lib = dlopen(softHsmModule().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        return false;
    }
    bool ok = false;
    CK_FUNCTION_LIST* f = nullptr;
    const auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
    if (get && get(&f) == CKR_OK && f->C_Initialize(nullptr) == CKR_OK) {
        CK_ULONG n = 16;
        CK_SLOT_ID slots[16];
        if (f->C_GetSlotList(CK_TRUE, slots, &n) == CKR_OK) {
            for (CK_ULONG i = 0; i < n; ++i) {
                CK_TOKEN_INFO info{};
                f->C_GetTokenInfo(slots[i], &info);
                if (QString::fromUtf8(reinterpret_cast<char*>(info.label), 32).trimmed() != label) {
                    continue;
                }
                CK_SESSION_HANDLE s = 0;
                if (f->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                     nullptr, &s) != CKR_OK) {
                    break;
                }
                const QByteArray p = pin.toUtf8();
                if (f->C_Login(s, CKU_USER, (CK_UTF8CHAR*)p.constData(), p.size()) == CKR_OK) {
                    ok = edit(f, s);
                    // The logout and session close happen whatever edit returned.
                    f->C_Logout(s);
                }
                f->C_CloseSession(s);
                break;
            }
        }
        f->C_Finalize(nullptr);
    }
    dlclose(lib);
    return ok;
}

// The file is overwritten on every call, and extra is appended verbatim after LanguageDir.
void P11World::writeBackendIni(const QString& modulePath, const QString& extra) {
    QFile ini(dir() + "/pylon-p11.ini");
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write(QStringLiteral("[Module]\nPath=%1\n[Config]\nLanguageDir=%2\n%3\n")
                      .arg(modulePath, QStringLiteral(PYLON_BIN_DIR "/tokensim-lang"), extra)
                      .toUtf8());
    }
}

QString P11World::installTool() const {
    const QString tool = dir() + "/pylon";
    QFile ini(dir() + "/pylon.ini");
    // QFile::copy does not overwrite an existing file, so a second call in the same world returns
    // empty.
    if (!QFile::copy(QStringLiteral(PYLON_BIN_DIR "/pylon"), tool) ||
        !ini.open(QIODevice::WriteOnly) ||
        ini.write("[Module]\nRel=libpylon-p11-rel.so\nQLC=libpylon-p11-qlc.so\n") < 0) {
        return {};
    }
    return tool;
}

bool P11World::markPinChanged(const QByteArray& reader) const {
    TokenBinding api;
    api.bind(dir() + QStringLiteral("/pylon.ini"), dir());
    if (!api.isCommandLoaded()) {
        return false;
    }
    // A missing tag file is created first with the flag-file length. Any other read outcome goes
    // straight to the write.
    if (pylon::readPinChangeTagOutcome(api, reader) == PY_ERR_FILE_MISSING &&
        api.QC_CreateFile(0, reader.constData(), 0, 0, 0, PYLON_FLAGFILE_LEN) != PY_OK) {
        return false;
    }
    return pylon::writePinChangeTag(api, reader) == PY_OK;
}

bool P11World::load() {
    rel_ = dlopen(QFile::encodeName(dir() + "/libpylon-p11-rel.so").constData(),
                  RTLD_NOW | RTLD_LOCAL);
    if (!rel_) {
        qWarning() << dlerror();
    }
    return rel_ != nullptr;
}

// Returns false while either library is still loaded.
bool P11World::unload() {
    if (rel_) {
        dlclose(rel_);
        rel_ = nullptr;
    }
    // A library left in memory would be reused by the next world's command
    // library (same soname) with this world's deleted directory.
    for (const char* name : {"/libpylon-p11-rel.so", "/libpylon-p11-qlc.so"}) {
        if (void* still =
                dlopen(QFile::encodeName(dir() + name).constData(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(still);
            return false;
        }
    }
    return true;
}

QStringList P11World::readerNames() const {
    const auto list = resolve<PFN_QLListReaders>("QLListReaders");
    uint32_t length = 0, count = 0;
    // The first call with a null buffer asks only for the needed length. The second call fills the
    // buffer.
    if (!list || list(nullptr, &length, &count) != PY_OK) {
        return {};
    }
    QByteArray buffer(length, '\0');
    list(buffer.data(), &length, &count);
    QStringList names;
    // The buffer holds NUL-separated names ending in an empty one, so "A\0B\0\0" gives A and B.
    for (const char* p = buffer.constData(); *p; p += std::strlen(p) + 1) {
        names << QString::fromUtf8(p);
    }
    return names;
}

// Returns the first reader whose label matches, or empty when nothing matches or the entry point
// did not resolve.
QByteArray P11World::readerOf(const QString& label) const {
    const auto read = resolve<PFN_QC_ReadLabel>("QC_ReadLabel");
    for (const QString& name : readerNames()) {
        char text[PYLON_LABEL_LEN] = {};
        uint32_t size = sizeof text;
        if (read && read(0, name.toUtf8().constData(), text, &size) == PY_OK &&
            QString::fromUtf8(text) == label) {
            return name.toUtf8();
        }
    }
    return {};
}

void* P11World::symbol(const char* name) const {
    // A handle's lookup covers the libraries it loaded, so the device
    // entry points resolve through it as well.
    return rel_ ? dlsym(rel_, name) : nullptr;
}

namespace p11objects {

bool addPublicKey(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, const QByteArray& id,
                  const QByteArray& label, bool exchange) {
    CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
    CK_KEY_TYPE type = CKK_EC;
    CK_BBOOL yes = CK_TRUE, use = exchange ? CK_TRUE : CK_FALSE;
    // prime256v1 and a point of the right length (its value does not matter here).
    QByteArray params = QByteArray::fromHex("06082a8648ce3d030107");
    QByteArray point = QByteArray::fromHex("044104") + QByteArray(64, '\x11');
    // The template holds pointers into these local copies, which must outlive C_CreateObject.
    // data() also needs non-const arrays.
    QByteArray i = id, l = label;
    // Verify is always set, while exchange turns on both encrypt and wrap.
    CK_ATTRIBUTE t[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_KEY_TYPE, &type, sizeof type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_ENCRYPT, &use, sizeof use},
        {CKA_WRAP, &use, sizeof use},
        {CKA_ID, i.data(), (CK_ULONG)i.size()},
        {CKA_LABEL, l.data(), (CK_ULONG)l.size()},
        {CKA_EC_PARAMS, params.data(), (CK_ULONG)params.size()},
        {CKA_EC_POINT, point.data(), (CK_ULONG)point.size()},
    };
    CK_OBJECT_HANDLE h = 0;
    return f->C_CreateObject(s, t, sizeof t / sizeof t[0], &h) == CKR_OK;
}

bool addCertificate(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, const QByteArray& id,
                    const QByteArray& label, const QByteArray& der) {
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    QByteArray i = id, l = label, v = der;
    // Subject, issuer and serial come from the DER itself. They are empty when it does not parse.
    CertNames names = namesOf(der);
    CK_ATTRIBUTE t[] = {
        {CKA_CLASS, &cls, sizeof cls},
        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_ID, i.data(), (CK_ULONG)i.size()},
        {CKA_LABEL, l.data(), (CK_ULONG)l.size()},
        {CKA_SUBJECT, names.subject.data(), (CK_ULONG)names.subject.size()},
        {CKA_ISSUER, names.issuer.data(), (CK_ULONG)names.issuer.size()},
        {CKA_SERIAL_NUMBER, names.serial.data(), (CK_ULONG)names.serial.size()},
        {CKA_VALUE, v.data(), (CK_ULONG)v.size()},
    };
    CK_OBJECT_HANDLE h = 0;
    return f->C_CreateObject(s, t, sizeof t / sizeof t[0], &h) == CKR_OK;
}

}  // namespace p11objects
