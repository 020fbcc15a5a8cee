// The road of a real token into the browser: the real binary on the PKCS#11
// pair lists the module in the user's NSS database, a headless Chromium of
// the same user then authenticates to a loopback TLS server with the token's
// key, and after the tool ends only the module it added is gone.
#include "boxanswerer.h"
#include "clientauthtoken.h"
#include "e2esupport.h"
#include "loopbacknetwork.h"
#include "p11world.h"
#include "testfiles.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace clientauth;

namespace {

const QString kChromium = QStringLiteral("/usr/lib/chromium/chromium");

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestE2eClientAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void browserAuthenticatesWithTheTokenKey() {
        PYLON_SKIP_OUTSIDE_LOOPBACK_ONLY_NETWORK();
        if (P11World::softHsmModule().isEmpty()) {
            QSKIP("SoftHSM2 is not installed");
        }
        for (const QString& tool : {QStringLiteral("modutil"), QStringLiteral("certutil"),
                                    QStringLiteral("openssl"), QStringLiteral("softhsm2-util")}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                QSKIP(qPrintable(tool + " is not installed"));
            }
        }
        if (!QFileInfo(kChromium).isExecutable()) {
            QSKIP("chromium is not installed (/usr/lib/chromium/chromium)");
        }
        // Any module but ours will do for the one the user listed.
        const QString handModule =
            QStringLiteral("/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-trust.so");
        if (!QFileInfo::exists(handModule)) {
            QSKIP("p11-kit-modules is not installed");
        }
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        P11World world;
        const QString home = world.home();
        const QString chromiumDb = home + QStringLiteral("/.pki/nssdb");
        const QString firefoxDb = home + QStringLiteral("/.mozilla/firefox/abc.default");
        QVERIFY(QDir().mkpath(chromiumDb) && QDir().mkpath(firefoxDb));
        QVERIFY(writeFile(home + QStringLiteral("/.mozilla/firefox/profiles.ini"),
                          "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n"));

        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("PASSTHROUGH_P11_MODULE"), P11World::softHsmModule());

        // The token: an RSA key pair and its certificate under one CKA_ID.
        QVERIFY(makeTokenAndCertificates(world, env));

        // The user's own databases, one of them with a module listed by hand.
        for (const QString& db : {chromiumDb, firefoxDb}) {
            QVERIFY(runTool(QStringLiteral("certutil"),
                            {"-N", "-d", "sql:" + db, "--empty-password"}, env));
        }
        QVERIFY(runTool(QStringLiteral("modutil"),
                        {"-force", "-dbdir", "sql:" + chromiumDb, "-add", "Hand Listed", "-libfile",
                         handModule},
                        env));

        world.writeBackendIni(QStringLiteral(PYLON_PASSTHROUGH_P11));
        const QString tool = world.installTool();
        QVERIFY(!tool.isEmpty());
        QVERIFY(world.markPinChanged("Pass-through 1"));

        QTemporaryDir tmp;
        QProcessEnvironment toolEnv = env;
        toolEnv.insert(QStringLiteral("TMPDIR"), tmp.path());
        QProcess pylon;
        pylon.setProcessEnvironment(toolEnv);
        pylon.setProcessChannelMode(QProcess::MergedChannels);
        pylon.start(tool, {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(waitForPylonModule(chromiumDb, env, 60000),
                 (nssModules(chromiumDb, env) + boxes.texts().join('\n').toUtf8()).constData());
        QVERIFY2(nssModules(firefoxDb, env).contains(kPylonModule.toUtf8()),
                 nssModules(firefoxDb, env).constData());
        // Both additions are on record for the withdrawal; the hand-listed one is not.
        const QString record = home + QStringLiteral("/.local/state/pylon/nss-modules");
        const QByteArray added = pylon::test::readFileBytes(record);
        QCOMPARE(added.count('\n'), 2);
        QVERIFY2(added.contains(chromiumDb.toUtf8() + '\t') &&
                     added.contains(firefoxDb.toUtf8() + '\t') && !added.contains("Hand Listed"),
                 added.constData());

        // The server asks for a certificate from the test CA and echoes the one it got.
        TlsServer server(world, env);
        QVERIFY2(!server.origin().isEmpty(), "the TLS server did not start");
        const QString origin = server.origin();

        // Chromium chooses the certificate itself for that origin and cannot
        // ask for a PIN: the pass-through module logs in for it.
        const QString profile = world.dir() + QStringLiteral("/chromium");
        QVERIFY(QDir().mkpath(profile + QStringLiteral("/Default")));
        QVERIFY(writeFile(
            profile + QStringLiteral("/Default/Preferences"),
            QStringLiteral("{\"profile\":{\"content_settings\":{\"exceptions\":{"
                           "\"auto_select_certificate\":{\"%1,*\":{\"setting\":{\"filters\":"
                           "[{\"ISSUER\":{\"CN\":\"%2\"}}]}}}}}}}")
                .arg(origin, kCaName)
                .toUtf8()));
        QProcessEnvironment browserEnv = env;
        browserEnv.insert(QStringLiteral("PASSTHROUGH_P11_PIN"), kPin);
        browserEnv.remove(QStringLiteral("DISPLAY"));
        browserEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess browser;
        browser.setProcessEnvironment(browserEnv);
        browser.start(kChromium, {"--headless", "--no-sandbox", "--disable-gpu",
                                  "--disable-background-networking", "--disable-component-update",
                                  "--disable-sync", "--disable-quic", "--no-first-run",
                                  "--ignore-certificate-errors", "--user-data-dir=" + profile,
                                  "--dump-dom", origin + "/"});
        QVERIFY(browser.waitForFinished(60000));
        const QByteArray page = browser.readAllStandardOutput();
        QVERIFY2(page.contains(("Subject: CN=" + kSubject).toUtf8()),
                 (page.left(2000) + browser.readAllStandardError().right(2000)).constData());

        // Exit withdraws only what the tool added.
        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
        QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
        const QByteArray chromiumAfter = nssModules(chromiumDb, env);
        QVERIFY2(!chromiumAfter.contains(kPylonModule.toUtf8()), chromiumAfter.constData());
        QVERIFY2(chromiumAfter.contains("Hand Listed"), chromiumAfter.constData());
        QVERIFY(!nssModules(firefoxDb, env).contains(kPylonModule.toUtf8()));
        QVERIFY(!QFile::exists(record));

        // The PIN went nowhere but to the browser's module.
        const QByteArray output = pylon.readAll();
        QVERIFY2(!output.contains(kPin.toUtf8()), output.constData());
        for (const QString& file : {chromiumDb + "/pkcs11.txt", firefoxDb + "/pkcs11.txt"}) {
            QVERIFY(!pylon::test::readFileBytes(file).contains(kPin.toUtf8()));
        }
    }
};

PYLON_LOOPBACK_ONLY_MAIN(TestE2eClientAuth)
#include "tst_e2e_clientauth.moc"
