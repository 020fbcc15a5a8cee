#include "module.h"

#include "base/regularfile.h"

#include <QFile>
#include <QStringList>

#include <dlfcn.h>

namespace pylonp11 {

QString blankPadded(const CK_UTF8CHAR* field, std::size_t size) {
    std::size_t n = size;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) {
        --n;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(field), static_cast<qsizetype>(n));
}

namespace {

// The entries this backend calls; a module that leaves one empty is refused
// instead of being called through a null pointer. C_GetInfo and
// C_WaitForSlotEvent are optional.
QStringList missingEntries(const CK_FUNCTION_LIST& f) {
    QStringList missing;
#define PYLON_P11_NEED(name)              \
    if (!f.name) {                        \
        missing << QStringLiteral(#name); \
    }
    PYLON_P11_NEED(C_Finalize)
    PYLON_P11_NEED(C_GetSlotList)
    PYLON_P11_NEED(C_GetTokenInfo)
    PYLON_P11_NEED(C_OpenSession)
    PYLON_P11_NEED(C_CloseSession)
    PYLON_P11_NEED(C_Login)
    PYLON_P11_NEED(C_Logout)
    PYLON_P11_NEED(C_SetPIN)
    PYLON_P11_NEED(C_FindObjectsInit)
    PYLON_P11_NEED(C_FindObjects)
    PYLON_P11_NEED(C_FindObjectsFinal)
    PYLON_P11_NEED(C_GetAttributeValue)
    PYLON_P11_NEED(C_CreateObject)
    PYLON_P11_NEED(C_DestroyObject)
#undef PYLON_P11_NEED
    return missing;
}

}  // namespace

Module::Module(const QString& path) {
    // The loader opens a named pipe and waits for a writer, beyond any
    // signal: only a regular file (or a link to one) is handed to it. A bare
    // name is the loader's own search through the system's directories.
    if (path.contains(QLatin1Char('/'))) {
        const QString problem = pylon::ini::regularFileProblem(path);
        if (!problem.isEmpty()) {
            problem_ = QStringLiteral("cannot load %1: %2").arg(path, problem);
            return;
        }
        if (!QFile::exists(path)) {
            problem_ = QStringLiteral("cannot load %1: no such file").arg(path);
            return;
        }
    }
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        problem_ = QStringLiteral("cannot load %1").arg(path);
        return;
    }
    const auto getList =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
    CK_FUNCTION_LIST* list = nullptr;
    if (!getList) {
        problem_ = QStringLiteral("%1 is not a PKCS#11 module").arg(path);
        return;
    }
    if (getList(&list) != CKR_OK || !list || !list->C_Initialize) {
        problem_ = QStringLiteral("C_GetFunctionList of %1 failed").arg(path);
        return;
    }
    if (const QStringList missing = missingEntries(*list); !missing.isEmpty()) {
        problem_ = QStringLiteral("%1 lacks %2").arg(path, missing.join(QStringLiteral(", ")));
        return;
    }
    // Our monitor thread and the tool's threads call in concurrently.
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = list->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        problem_ = QStringLiteral("C_Initialize of %1 failed: 0x%2").arg(path).arg(rv, 0, 16);
        return;
    }
    finalize_ = rv == CKR_OK;
    functions_ = list;
    CK_INFO info{};
    if (list->C_GetInfo && list->C_GetInfo(&info) == CKR_OK) {
        description_ = blankPadded(info.libraryDescription, sizeof info.libraryDescription);
    }
}

void Module::finalize() {
    if (functions_ && finalize_) {
        finalize_ = false;
        functions_->C_Finalize(nullptr);
    }
}

Module::~Module() {
    finalize();
    if (handle_) {
        dlclose(handle_);
    }
}

}  // namespace pylonp11
