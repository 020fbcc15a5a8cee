/*
 * Lists the loaded PKCS#11 module in the user's NSS databases for the token in a reader and
 * composes a localised report of the certificates NSS then sees. Before registering, it asks the
 * dynamic loader which file the configured module is. It refuses when a fresh C_GetFunctionList
 * gives the same list the device library already uses. Registration and withdrawal themselves are
 * left to pylonnss::registerModule and withdrawModules.
 */
#include "browserregistration.h"

#include "backendconfig.h"
#include "dataobjects.h"
#include "device.h"
#include "language.h"
#include "nsslog.h"
#include "nssregistration.h"
#include "session.h"

#include "certreport.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

namespace pylonp11 {
namespace {

// The file the loader took for the configured module (a bare name is
// searched), and whether NSS would get its own instance of it. A module
// that hands every caller the same function list has one state per
// process: NSS would finalise it under the device library when it lets go.
struct ModuleFile {
    QString path;
    QString problem;
};

// RTLD_NOLOAD only finds a module already loaded, so nothing new is loaded; the handle it returns
// is released by the dlclose below. dladdr on the entry point names the file the loader really
// took. A problem is set when the module is not loaded, its file cannot be told, or
// C_GetFunctionList fails or returns moduleFunctions().
ModuleFile loadedModuleFile() {
    ModuleFile out;
    void* handle = dlopen(QFile::encodeName(modulePath()).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        out.problem = QStringLiteral("the module is not loaded");
        return out;
    }
    void* entry = dlsym(handle, "C_GetFunctionList");
    Dl_info info{};
    if (entry && dladdr(entry, &info) && info.dli_fname) {
        out.path = QFile::decodeName(info.dli_fname);
        CK_FUNCTION_LIST* fresh = nullptr;
        if (reinterpret_cast<CK_C_GetFunctionList>(entry)(&fresh) != CKR_OK ||
            fresh == exported::moduleFunctions()) {
            out.problem = QStringLiteral(
                              "%1 keeps one state per process and cannot be shared with NSS here; "
                              "name it through p11-kit's proxy instead")
                              .arg(out.path);
        }
    } else {
        out.problem = QStringLiteral("cannot tell which file the module is");
    }
    dlclose(handle);
    return out;
}

// A string from the "TokenSim" language section, or the English fallback when it has none.
QString text(const char* key, const char* fallback) {
    return pylonbackend::languageText(BackendConfig(), QStringLiteral("TokenSim"),
                                      QString::fromLatin1(key))
        .value_or(QString::fromUtf8(fallback));
}

}  // namespace

// Errors from reading the label and token info return unchanged. A failed module check is logged
// and gives PY_ERR_STORAGE. The blank-padded label and serial number are passed to registerModule.
PYRESULT registerForBrowsers(const char* reader, QString* report, int* certificateCount) {
    report->clear();
    *certificateCount = 0;
    QString label;
    if (const PYRESULT r = tokenLabel(reader, &label); r != PY_OK) {
        return r;
    }
    CK_TOKEN_INFO info{};
    if (const PYRESULT r = tokenInfo(reader, &info); r != PY_OK) {
        return r;
    }
    const ModuleFile module = loadedModuleFile();
    if (!module.problem.isEmpty()) {
        qCWarning(lcNss) << "no browser registration:" << module.problem;
        return PY_ERR_STORAGE;
    }
    const pylonnss::Registration done =
        pylonnss::registerModule(QDir::homePath(), module.path,
                                 {blankPadded(info.label, sizeof info.label),
                                  blankPadded(info.serialNumber, sizeof info.serialNumber)});
    // No database lists the module: a storage error with an empty report.
    if (!done.listed) {
        return PY_ERR_STORAGE;
    }
    *certificateCount = int(done.certificates.size());
    if (done.certificates.isEmpty()) {
        return PY_OK;  // nothing for a browser to offer: no notice
    }
    QStringList lines{text("IDS_CERT_REGISTERED", "Certificates registered from") +
                      QLatin1Char(' ') + label};
    for (const pylonnss::SeenCertificate& c : done.certificates) {
        const QString subject = pylonbackend::subjectDisplayName(c.der);
        // The certificate's label is shown only when it is set and differs from the subject name.
        lines << (c.label.isEmpty() || c.label == subject
                      ? subject
                      : c.label + QStringLiteral(": ") + subject);
    }
    // Each place returned in done.skipped adds a line to the report.
    for (const QString& skipped : done.skipped) {
        lines << text("IDS_CERT_NOT_REGISTERED", "Not registered in") + QLatin1Char(' ') + skipped;
    }
    *report = lines.join(QLatin1Char('\n'));
    return PY_OK;
}

void withdrawFromBrowsers() {
    pylonnss::withdrawModules();
}

}  // namespace pylonp11
