// The token's certificate in the Firefox the tool drives: the real binary on
// the PKCS#11 pair lists the module in its private Firefox profile (in no
// profiles.ini), the token's insertion opens a loopback TLS page that asks
// for a client certificate, and headless Firefox answers with the token's.
// The removal makes that browser forget what the certificate won: the page
// loaded again on the same profile gets no certificate. After the tool ends
// the module is gone from that profile again. All inside a network namespace
// with only loopback up.
#include "boxanswerer.h"
#include "clientauthtoken.h"
#include "e2esupport.h"
#include "firefoxtest.h"
#include "loopbacknetwork.h"
#include "p11world.h"
#include "testfiles.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace clientauth;

namespace {

bool appendFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestE2eFirefoxAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firefoxAuthenticatesWithTheTokenKey() {
        const QString firefox = pylon::test::firefoxProgram();
        if (firefox.isEmpty()) {
            QSKIP("firefox-esr is not installed, or not in a loopback-only network");
        }
        if (P11World::softHsmModule().isEmpty()) {
            QSKIP("SoftHSM2 is not installed");
        }
        for (const QString& tool : {QStringLiteral("modutil"), QStringLiteral("certutil"),
                                    QStringLiteral("openssl"), QStringLiteral("softhsm2-util")}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                QSKIP(qPrintable(tool + " is not installed"));
            }
        }
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        P11World world;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HOME"), world.home());
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), world.dir() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("PASSTHROUGH_P11_MODULE"), P11World::softHsmModule());
        // The token is taken out, for the tool and Firefox alike, once this file exists.
        const QString removedFlag = world.dir() + QStringLiteral("/token-removed");
        env.insert(QStringLiteral("PASSTHROUGH_P11_REMOVED"), removedFlag);
        QVERIFY(makeTokenAndCertificates(world, env));

        // The private profile as a test makes it quiet: its services off, a
        // client certificate chosen without asking, the test CA trusted.
        const QString profile = world.dir() + QStringLiteral("/cache/pylon/firefox-profile");
        QVERIFY(pylon::test::writeQuietFirefoxProfile(profile));
        QVERIFY(appendFile(profile + QStringLiteral("/user.js"),
                           "user_pref(\"security.default_personal_cert\", "
                           "\"Select Automatically\");\n"));
        QVERIFY(runTool(QStringLiteral("certutil"),
                        {"-N", "-d", "sql:" + profile, "--empty-password"}, env));
        QVERIFY(runTool(QStringLiteral("certutil"),
                        {"-A", "-d", "sql:" + profile, "-n", kCaName, "-t", "C,,", "-a", "-i",
                         world.dir() + "/ca.pem"},
                        env));

        TlsServer server(world, env);
        QVERIFY2(!server.origin().isEmpty(), "the TLS server did not start");

        world.writeBackendIni(QStringLiteral(PYLON_PASSTHROUGH_P11));
        const QString tool = world.installTool();
        QVERIFY(!tool.isEmpty());
        QVERIFY(appendFile(world.dir() + QStringLiteral("/pylon.ini"),
                           "[Browser]\nProgram=" + firefox.toUtf8() + "\nArguments=--headless\n"));
        QVERIFY(appendFile(
            world.dir() + QStringLiteral("/URLSet.ini"),
            "[Setting]\nSetEvent=1\nTotalNum=1\nURL0=" + server.origin().toUtf8() + "/\n"));
        QVERIFY(world.markPinChanged("Pass-through 1"));

        QProcessEnvironment toolEnv = env;
        toolEnv.insert(QStringLiteral("TMPDIR"), world.dir());
        // For the Firefox it starts: a headless browser cannot ask for the PIN.
        toolEnv.insert(QStringLiteral("PASSTHROUGH_P11_PIN"), kPin);
        toolEnv.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        QProcess pylon;
        pylon.setProcessEnvironment(toolEnv);
        pylon.setProcessChannelMode(QProcess::MergedChannels);
        pylon.start(tool, {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());

        QVERIFY2(waitForPylonModule(profile, env, 90000),
                 (nssModules(profile, env) + boxes.texts().join('\n').toUtf8()).constData());
        // The server saw the token's certificate: the page it answered shows it.
        QTRY_VERIFY2_WITH_TIMEOUT(
            server.output().contains(kSubject.toUtf8()),
            (server.output().right(2000) + pylon.readAll().right(3000)).constData(), 120000);

        // Removal: the page closes and the browser, which kept the TLS
        // session and the certificate choice, ends with it.
        QVERIFY(pylon::test::firefoxMainProcess(profile) > 0);
        QVERIFY(appendFile(removedFlag, {}));
        QTRY_VERIFY2_WITH_TIMEOUT(!nssModules(profile, env).contains(kPylonModule.toUtf8()),
                                  "the module stayed after the last token left", 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(pylon::test::firefoxMainProcess(profile) == 0,
                                  pylon.readAll().right(4000).constData(), 60000);
        // The page again, in a Firefox on the same profile: no certificate reaches the server.
        const qsizetype before = server.output().size();
        QProcess again;
        again.setProcessEnvironment(toolEnv);
        again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        again.start(firefox, {"--headless", "--no-remote", "--profile", profile,
                              server.origin() + QStringLiteral("/")});
        QVERIFY(again.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(server.output().size() > before, 90000);
        QTest::qWait(2000);  // the rest of the failed handshake's lines
        const QByteArray afterRemoval = server.output().mid(before);
        again.terminate();
        QVERIFY(again.waitForFinished(20000));
        QVERIFY2(!afterRemoval.contains(kSubject.toUtf8()), afterRemoval.constData());

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(20000));
        const QByteArray after = nssModules(profile, env);
        QVERIFY2(!after.contains(kPylonModule.toUtf8()), after.constData());
    }
};

PYLON_LOOPBACK_ONLY_MAIN(TestE2eFirefoxAuth)
#include "tst_e2e_firefoxauth.moc"
