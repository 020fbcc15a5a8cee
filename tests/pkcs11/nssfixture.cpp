/*
 * Helpers shared by the NSS suites. run gives an external tool 30 seconds and counts it as a
 * success only on a normal exit with code 0. modules and makeDatabase wrap modutil and certutil on
 * sql: databases, and the file helpers first create any missing parent folder. bankToken builds
 * the Bank Key token, writes the backend configuration and loads the world; the reader it returns
 * is what loadCertificates passes to CSPLoadCertToIE.
 */
#include "nssfixture.h"

#include "store/certgen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace nssfixture {

bool run(const QString& program, const QStringList& args, QByteArray* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A timeout, a crash or a nonzero exit code all count as failure, yet the merged stdout and
    // stderr are still copied into output for the caller's messages.
    const bool ok =
        p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) {
        *output = p.readAll();
    }
    return ok;
}

QByteArray modules(const QString& dir) {
    QByteArray out;
    run(QStringLiteral("modutil"), {"-list", "-dbdir", "sql:" + dir}, &out);
    return out;
}

bool makeDatabase(const QString& dir) {
    return QDir().mkpath(dir) && run("certutil", {"-N", "-d", "sql:" + dir, "--empty-password"});
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // mkfifo fails if anything already lies at path, so the old entry is removed first.
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

QByteArray bankToken(P11World& world, const QString& module) {
    tokensim::CertRequest request;
    request.commonName = QStringLiteral("Alice Bank");
    const QByteArray der = tokensim::generateCertificate(request);
    // If either the initialisation or the edit fails, the result is an empty reader, which callers
    // check with isEmpty before going on.
    if (world.initToken(QStringLiteral("Bank Key"), QStringLiteral("123456")).isEmpty() ||
        !world.editToken(QStringLiteral("Bank Key"), QStringLiteral("123456"),
                         [&](CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s) {
                             return p11objects::addPublicKey(f, s, "\x01", "client", true) &&
                                    p11objects::addCertificate(f, s, "\x01", "client", der);
                         })) {
        return {};
    }
    world.writeBackendIni(module);
    return world.load() ? world.readerOf(QStringLiteral("Bank Key")) : QByteArray();
}

Loaded loadCertificates(const P11World& world, const QByteArray& reader) {
    const auto load = world.resolve<PFN_CSPLoadCertToIE>("CSPLoadCertToIE");
    // The buffer is filled beforehand, so a call that never writes the report shows up as "stale"
    // and not as an empty string.
    char report[4096] = "stale";
    uint32_t length = sizeof report;
    const PYRESULT r = load(reader.constData(), nullptr, nullptr, nullptr, report, &length);
    return {r, QString::fromUtf8(report)};
}

}  // namespace nssfixture
