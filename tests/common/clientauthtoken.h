#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

class P11World;

// What the client-authentication suites share: a test CA, a token holding a
// client certificate from it (SoftHSM2 in the world's store) and the NSS
// tools to look at a database.
namespace clientauth {

inline const QString kPin = QStringLiteral("240517");
inline const QString kSubject = QStringLiteral("Token Holder 42");
inline const QString kCaName = QStringLiteral("Pylon Test CA");
inline const QString kTokenLabel = QStringLiteral("Bank Key");
inline const QString kPylonModule = QStringLiteral("Pylon token module");

// Runs a tool to its end (bounded); its merged output, or nullopt on failure.
std::optional<QByteArray> runTool(const QString& program, const QStringList& args,
                                  const QProcessEnvironment& env, int timeoutMs = 30000);

// In the world's folder: ca.pem, a server certificate for 127.0.0.1
// (server.pem, server.key) and the token "Bank Key" with an RSA key pair and
// its certificate (CN kSubject, issued by the CA) under one CKA_ID.
bool makeTokenAndCertificates(P11World& world, const QProcessEnvironment& env);

// modutil -list of an sql database (empty on failure).
QByteArray nssModules(const QString& dbdir, const QProcessEnvironment& env);
bool waitForPylonModule(const QString& dbdir, const QProcessEnvironment& env, int timeoutMs);

// "openssl s_server" on 127.0.0.1 that asks for a certificate from the test
// CA and answers with a status page naming the one it got; every handshake's
// verification ("depth=0 CN = ...") goes to its output.
class TlsServer {
public:
    TlsServer(const P11World& world, const QProcessEnvironment& env);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:<port>", empty when the server did not start.
    const QString& origin() const { return origin_; }
    // All it wrote so far.
    QByteArray output();

private:
    QProcess process_;
    QString origin_;
    QByteArray output_;
};

}  // namespace clientauth
