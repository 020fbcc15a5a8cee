/*
 * Builds the client-authentication fixtures with outside tools run through runTool.
 * makeTokenAndCertificates first has openssl make a CA and certificates in the world's folder,
 * then initialises a SoftHSM2 token, imports the client key and adds the client certificate.
 * waitForPylonModule polls modutil's listing of an NSS database. TlsServer runs openssl s_server
 * on a port the system picks and reads that port from its output.
 */
#include "clientauthtoken.h"

#include "p11world.h"
#include "testfiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>

#include <algorithm>

namespace clientauth {

std::optional<QByteArray> runTool(const QString& program, const QStringList& args,
                                  const QProcessEnvironment& env, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    // Merged channels, so a failure's logged output includes what the tool wrote to stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A timeout, a crash and a nonzero exit code all count as failure.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAll();
        return std::nullopt;
    }
    return p.readAll();
}

namespace {

bool makeCertificates(const QString& dir, const QProcessEnvironment& env) {
    const QString openssl = QStringLiteral("openssl");
    // in("ca.pem") gives dir + "/ca.pem".
    auto in = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    QFile ext(in("server.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\n") < 0) {
        return false;
    }
    ext.close();
    // Order matters: the CA comes first because both x509 steps sign with ca.pem and ca.key; the
    // client key becomes unencrypted PKCS#8 (client.p8) for the import, and the client certificate
    // is written as DER for the token.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", in("ca.key"), "-out",
         in("ca.pem"), "-days", "2", "-subj", "/CN=" + kCaName},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", in("client.key"), "-out",
         in("client.csr"), "-subj", "/CN=" + kSubject},
        {"x509", "-req", "-in", in("client.csr"), "-CA", in("ca.pem"), "-CAkey", in("ca.key"),
         "-set_serial", "2", "-days", "1", "-outform", "der", "-out", in("client.der")},
        {"pkcs8", "-topk8", "-nocrypt", "-in", in("client.key"), "-out", in("client.p8")},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", in("server.key"), "-out",
         in("server.csr"), "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", in("server.csr"), "-CA", in("ca.pem"), "-CAkey", in("ca.key"),
         "-set_serial", "3", "-days", "1", "-extfile", in("server.ext"), "-out", in("server.pem")},
    };
    // all_of stops at the first step that fails, so later steps never run on missing inputs; each
    // optional result tests true only on success.
    return std::all_of(steps.begin(), steps.end(),
                       [&](const QStringList& args) { return runTool(openssl, args, env); });
}

}  // namespace

bool makeTokenAndCertificates(P11World& world, const QProcessEnvironment& env) {
    // Short-circuits: the token is only initialised once the certificates exist, and an empty
    // result from initToken counts as failure.
    if (!makeCertificates(world.dir(), env) || world.initToken(kTokenLabel, kPin).isEmpty() ||
        !runTool(QStringLiteral("softhsm2-util"),
                 {"--import", world.dir() + "/client.p8", "--token", kTokenLabel, "--label",
                  "client", "--id", "01", "--pin", kPin},
                 env)) {
        return false;
    }
    const QByteArray der = pylon::test::readFileBytes(world.dir() + "/client.der");
    // The id "\x01" is the same as the import's "--id 01", so the key and its certificate share
    // one CKA_ID.
    return world.editToken(kTokenLabel, kPin, [&](CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s) {
        return p11objects::addCertificate(f, s, "\x01", "client", der);
    });
}

QByteArray nssModules(const QString& dbdir, const QProcessEnvironment& env) {
    return runTool(QStringLiteral("modutil"), {"-list", "-dbdir", "sql:" + dbdir}, env)
        .value_or(QByteArray());
}

bool waitForPylonModule(const QString& dbdir, const QProcessEnvironment& env, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // A failing modutil gives empty output, which counts as not registered yet and is retried
    // every 200 ms until the deadline.
    while (!nssModules(dbdir, env).contains(kPylonModule.toUtf8())) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

TlsServer::TlsServer(const P11World& world, const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port; -Verify 1 makes the server demand a client
    // certificate.
    process_.start(QStringLiteral("openssl"),
                   {"s_server", "-accept", "127.0.0.1:0", "-www", "-Verify", "1", "-CAfile",
                    world.dir() + "/ca.pem", "-cert", world.dir() + "/server.pem", "-key",
                    world.dir() + "/server.key"});
    if (!process_.waitForStarted(5000)) {
        return;
    }
    const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    QString port;
    // Each wait lasts up to 10 s; if the process stays silent that long or exits first, port stays
    // empty and so does origin_.
    while (port.isEmpty() && process_.waitForReadyRead(10000)) {
        output_ += process_.readAll();
        // Matching the whole accumulated output finds the ACCEPT line even when it arrives split
        // over two reads.
        port = accept.match(QString::fromUtf8(output_)).captured(1);
    }
    if (!port.isEmpty()) {
        origin_ = QStringLiteral("https://127.0.0.1:") + port;
    }
}

TlsServer::~TlsServer() {
    process_.kill();
    process_.waitForFinished(5000);
}

QByteArray TlsServer::output() {
    // A zero wait picks up output already arrived without blocking.
    process_.waitForReadyRead(0);
    output_ += process_.readAll();
    return output_;
}

}  // namespace clientauth
