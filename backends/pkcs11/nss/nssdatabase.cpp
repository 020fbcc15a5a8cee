/*
 * Opens NSS on one sql database directory through a private init context, then lists, adds and
 * removes PKCS#11 modules there and reads certificates from a token. The constructor refuses when
 * NSS is already up, creates the directory if allowed, checks the files without blocking, and only
 * then opens. On any failure problem_ holds the reason and context_ stays null, and every method
 * checks context_ first. fail() turns the current NSS error into problem_ for the calls that
 * change the database.
 */
#include "nssdatabase.h"

#include "nsslog.h"

#include "base/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cert.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secmod.h>

namespace pylonnss {

namespace {

// Builds "NAME (text)" from the thread's last NSPR error. It falls back to the number when NSPR
// knows no name, and leaves the text out when it is empty or the same as the name.
QString lastNssError() {
    const PRErrorCode code = PR_GetError();
    const char* name = PR_ErrorToName(code);
    const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
    QString out = name ? QString::fromLatin1(name) : QStringLiteral("error %1").arg(code);
    if (text && *text && QString::fromUtf8(text) != out) {
        out += QStringLiteral(" (") + QString::fromUtf8(text) + QLatin1Char(')');
    }
    return out;
}

// Holds the reference SECMOD_FindModule returns and destroys it on scope exit, so each return path
// of certificates() gives it back.
struct ModuleRef {
    SECMODModule* module;
    ~ModuleRef() {
        if (module) {
            SECMOD_DestroyModule(module);
        }
    }
};

// Walks both the default and the dead module lists, so modules listed in the database but not
// loaded are reported too. The walk runs under NSS's module list read lock.
template <class Visit>
void forEachModule(Visit visit) {
    SECMODListLock* lock = SECMOD_GetDefaultModuleListLock();
    SECMOD_GetReadLock(lock);
    for (SECMODModuleList* list : {SECMOD_GetDefaultModuleList(), SECMOD_GetDeadModuleList()}) {
        for (; list; list = list->next) {
            // The internal module and entries without a library name are never visited, so
            // visitors may use dllName without a null check.
            if (list->module && !list->module->internal && list->module->dllName) {
                visit(*list->module);
            }
        }
    }
    SECMOD_ReleaseReadLock(lock);
}

// Used for blank-padded token info fields. trimmed() also drops leading blanks, so the result is
// compared against an identity that was trimmed the same way.
QString trimmedField(const unsigned char* field, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(field), qsizetype(size)).trimmed();
}

}  // namespace

// Returns the first file with a problem, named, for example "cert9.db-wal: …". The size of the
// module list is checked only after every file has passed.
QString databaseFilesProblem(const QString& dir) {
    for (const char* file : DatabaseFiles) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(file);
        if (const QString problem = pylon::ini::regularFileProblem(path); !problem.isEmpty()) {
            return QLatin1String(file) + QStringLiteral(": ") + problem;
        }
    }
    // A missing pkcs11.txt has size 0 and passes.
    if (QFileInfo(dir + QStringLiteral("/pkcs11.txt")).size() > MaxModuleListBytes) {
        return QStringLiteral("pkcs11.txt is larger than %1 KB, left alone")
            .arg(MaxModuleListBytes / 1024);
    }
    return {};
}

// isFile() follows links, so a link to a regular file counts as present.
bool isCompleteDatabase(const QString& dir) {
    for (const char* file : {"cert9.db", "key4.db", "pkcs11.txt"}) {
        if (!QFileInfo(dir + QLatin1Char('/') + QLatin1String(file)).isFile()) {
            return false;
        }
    }
    return true;
}

// If either name has no slash, only file names are compared, so "libx.so" matches
// "/usr/lib/libx.so". Otherwise link-resolved paths are compared when both files exist, and
// lexically cleaned paths when not, so "/a/./b" equals "/a/b".
bool sameLibrary(const QString& a, const QString& b) {
    if (!a.contains(QLatin1Char('/')) || !b.contains(QLatin1Char('/'))) {
        return QFileInfo(a).fileName() == QFileInfo(b).fileName();
    }
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) {
        return ca == cb;
    }
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

NssDatabase::NssDatabase(const QString& dir, bool create) {
    // Checked first: a context opened while NSS is already initialised would work on someone
    // else's module database.
    if (NSS_IsInitialized()) {
        problem_ = QStringLiteral("NSS is already in use in this process");
        return;
    }
    const QFileInfo info(dir);
    if (!info.isDir()) {
        if (info.exists() || !create) {
            problem_ = info.exists() ? QStringLiteral("not a directory")
                                     : QStringLiteral("no such directory");
            return;
        }
        // Only a missing directory is made, with owner-only rights; an existing one keeps its
        // permissions.
        if (!QDir().mkpath(dir) ||
            !QFile::setPermissions(
                dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            problem_ = QStringLiteral("cannot create the directory");
            return;
        }
    }
    if (const QString problem = databaseFilesProblem(dir); !problem.isEmpty()) {
        problem_ = problem;
        return;
    }
    // NSS writes its module list before it finds the rest unusable: a
    // database we cannot open is left as it was.
    const QString moduleList = dir + QStringLiteral("/pkcs11.txt");
    // Only a module list that did not exist before the open is removed on failure; an existing one
    // is never deleted here.
    const bool hadModuleList = QFile::exists(moduleList);
    const QByteArray config = "sql:" + QFile::encodeName(dir);
    // Empty prefixes keep NSS's default file names, and NSS_INIT_NOROOTINIT keeps the built-in
    // root certificate module from being loaded into this database.
    NSSInitContext* nss = NSS_InitContext(config.constData(), "", "", SECMOD_DB, nullptr,
                                          NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
    if (!nss) {
        problem_ = QStringLiteral("cannot open: ") + lastNssError();
        if (!hadModuleList) {
            QFile::remove(moduleList);
        }
        return;
    }
    context_ = nss;
    // A database made just now has no password yet: give it the empty one,
    // as browsers do, so nobody is asked to set one up.
    if (PK11SlotInfo* slot = PK11_GetInternalKeySlot()) {
        if (PK11_NeedUserInit(slot)) {
            PK11_InitPin(slot, nullptr, "");
        }
        PK11_FreeSlot(slot);
    }
}

NssDatabase::~NssDatabase() {
    // A reference still held would keep NSS up; every path here frees its own.
    if (context_ && NSS_ShutdownContext(context_) != SECSuccess) {
        qCWarning(lcNss) << "NSS stays initialised:" << lastNssError();
    }
}

void NssDatabase::fail(const QString& what) {
    problem_ = what + QStringLiteral(": ") + lastNssError();
}

QList<ListedModule> NssDatabase::modules() const {
    QList<ListedModule> out;
    if (!context_) {
        return out;
    }
    forEachModule([&](const SECMODModule& m) {
        // A module without a common name is listed with an empty name.
        out.append(
            {QString::fromUtf8(m.commonName ? m.commonName : ""), QString::fromUtf8(m.dllName)});
    });
    return out;
}

// Returns the first listed module for the same file by sameLibrary, whatever its name, so a user's
// own entry for the library counts.
std::optional<ListedModule> NssDatabase::moduleForLibrary(const QString& library) const {
    for (const ListedModule& m : modules()) {
        if (sameLibrary(m.library, library)) {
            return m;
        }
    }
    return std::nullopt;
}

bool NssDatabase::addModule(const QString& name, const QString& library) {
    if (!context_) {
        return false;
    }
    const QByteArray n = name.toUtf8();
    const QByteArray l = QFile::encodeName(library);
    // The two zero arguments give the module no default mechanism flags and no cipher flags.
    if (SECMOD_AddNewModule(n.constData(), l.constData(), 0, 0) != SECSuccess) {
        fail(QStringLiteral("cannot add the module"));
        return false;
    }
    return true;
}

bool NssDatabase::deleteModule(const QString& name) {
    if (!context_) {
        return false;
    }
    int type = 0;
    // type receives the kind of module removed and is not used further.
    if (SECMOD_DeleteModule(name.toUtf8().constData(), &type) != SECSuccess) {
        fail(QStringLiteral("cannot remove the module"));
        return false;
    }
    return true;
}

// Only present slots whose trimmed label and serial both equal identity are read, and the
// certificates of every such slot are returned together. NSS prefixes nicknames with "<token
// name>:", and that prefix is cut, so "Token A:Signing" becomes "Signing".
QList<SeenCertificate> NssDatabase::certificates(const QString& moduleName,
                                                 const TokenIdentity& identity) const {
    QList<SeenCertificate> out;
    if (!context_) {
        return out;
    }
    const ModuleRef module{SECMOD_FindModule(moduleName.toUtf8().constData())};
    // A module that is listed but not loaded has no slots to read.
    if (!module.module || !module.module->loaded) {
        return out;
    }
    for (int i = 0; i < module.module->slotCount; ++i) {
        PK11SlotInfo* slot = module.module->slots[i];
        CK_TOKEN_INFO info{};
        if (!PK11_IsPresent(slot) || PK11_GetTokenInfo(slot, &info) != SECSuccess ||
            trimmedField(info.label, sizeof info.label) != identity.label ||
            trimmedField(info.serialNumber, sizeof info.serialNumber) != identity.serial) {
            continue;
        }
        CERTCertList* list = PK11_ListCertsInSlot(slot);
        if (!list) {
            continue;
        }
        const QString prefix = QString::fromUtf8(PK11_GetTokenName(slot)) + QLatin1Char(':');
        for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
             node = CERT_LIST_NEXT(node)) {
            // A certificate without a nickname gets an empty label.
            QString label = QString::fromUtf8(node->cert->nickname ? node->cert->nickname : "");
            if (label.startsWith(prefix)) {
                label = label.mid(prefix.size());
            }
            out.append({label, QByteArray(reinterpret_cast<const char*>(node->cert->derCert.data),
                                          qsizetype(node->cert->derCert.len))});
        }
        CERT_DestroyCertList(list);
    }
    return out;
}

}  // namespace pylonnss
