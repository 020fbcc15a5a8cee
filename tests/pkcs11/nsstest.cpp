/*
 * Checks that loading a token's certificates lists the Pylon module in the user's NSS databases
 * and that withdrawal takes it out again, with modutil output as the evidence. Each test builds a
 * P11World holding the Bank Key token through bankToken, calls the exported CSP functions, and
 * then inspects the listed modules, the record file under .local/state/pylon and the report text.
 * init skips every test when SoftHSM2 or modutil is missing. The cases cover a module given by
 * path or by bare name, modules the user listed by hand, databases that cannot take the module,
 * and NSS already initialised in the process.
 */
#include "nsstest.h"

#include "nssfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <nss.h>

#include <algorithm>

using namespace nssfixture;

namespace {

const QByteArray kPylonModule = PylonModule;
// A fixed multiarch path; handListedModules skips its case when this file is absent.
const QString kTrustModule = QStringLiteral("/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-trust.so");

}  // namespace

void NssTest::init() {
    if (P11World::softHsmModule().isEmpty()) {
        QSKIP("SoftHSM2 is not installed (scripts/install-deps.sh installs it)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("modutil")).isEmpty()) {
        QSKIP("modutil is not installed (libnss3-tools)");
    }
}

void NssTest::registersAndWithdraws_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("listedAs");
    QTest::newRow("a module by path")
        << QStringLiteral(PYLON_PASSTHROUGH_P11) << QByteArray(PYLON_PASSTHROUGH_P11);
    // The default: a bare name, listed with the file the loader found.
    QTest::newRow("p11-kit's proxy")
        << QStringLiteral("p11-kit-proxy.so") << QByteArray("/p11-kit-proxy.so");
}

void NssTest::registersAndWithdraws() {
    QFETCH(QString, module);
    QFETCH(QByteArray, listedAs);
    P11World world;
    const QByteArray reader = bankToken(world, module);
    QVERIFY(!reader.isEmpty());
    const QString chromium = world.home() + "/.local/share/pki/nssdb";
    const QString record = world.home() + "/.local/state/pylon/nss-modules";
    P11_RESOLVE(world, CSPLoadCertToIE);
    P11_RESOLVE(world, CSPRefreshIECert);
    P11_RESOLVE(world, CSPUnAllIECert);

    // Zeroed, so the report can be compared as a terminated string.
    char report[2048] = {};
    uint32_t length = sizeof report;
    // Only found is checked, and it must be 1: Bank Key holds a single certificate.
    int32_t found = 0, u2 = 0, u3 = 0;
    QCOMPARE(CSPLoadCertToIE(reader.constData(), &found, &u2, &u3, report, &length), PY_OK);
    QCOMPARE(found, 1);
    QCOMPARE(QString::fromUtf8(report),
             QStringLiteral("Certificates registered from Bank Key\nclient: Alice Bank"));
    // Chromium's database did not exist: made user-only, with the module listed.
    QCOMPARE(QFileInfo(chromium).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(QFileInfo::exists(chromium + "/cert9.db"));
    const QByteArray listed = modules(chromium);
    QVERIFY2(listed.contains(kPylonModule) && listed.contains("library name: /") &&
                 listed.contains(listedAs),
             listed.constData());
    // The record must exist after registration and be gone once withdrawal has run.
    QVERIFY(QFile(record).exists());

    // A removal while the token is still in its reader keeps the module.
    const QByteArray list = reader + '\0' + '\0';
    QCOMPARE(CSPRefreshIECert(list.constData()), PY_OK);
    QVERIFY(modules(chromium).contains(kPylonModule));

    QCOMPARE(CSPUnAllIECert(), PY_OK);
    QVERIFY2(!modules(chromium).contains(kPylonModule), modules(chromium).constData());
    QVERIFY(!QFile::exists(record));
    // Nothing left to withdraw is no failure.
    QCOMPARE(CSPUnAllIECert(), PY_OK);
}

void NssTest::handListedModules_data() {
    QTest::addColumn<bool>("sameLibrary");
    QTest::newRow("the pair's own library, under another name") << true;
    QTest::newRow("another library") << false;
}

// The user's entries are used as they are and survive withdrawal; Pylon
// never lists its module twice.
void NssTest::handListedModules() {
    QFETCH(bool, sameLibrary);
    // When sameLibrary is set, the hand-made entry points at the pass-through library itself;
    // otherwise it points at p11-kit's trust module.
    const QString hand = sameLibrary ? QStringLiteral(PYLON_PASSTHROUGH_P11) : kTrustModule;
    if (!QFileInfo::exists(hand)) {
        QSKIP("p11-kit-modules is not installed");
    }
    P11World world;
    const QByteArray reader = bankToken(world);
    QVERIFY(!reader.isEmpty());
    const QString chromium = world.home() + "/.pki/nssdb";
    QVERIFY(QDir().mkpath(chromium));
    QVERIFY(run("certutil", {"-N", "-d", "sql:" + chromium, "--empty-password"}));
    QVERIFY(run("modutil",
                {"-force", "-dbdir", "sql:" + chromium, "-add", "Hand Listed", "-libfile", hand}));

    // Loading twice shows that a second load adds no further entry.
    for (int round = 0; round < 2; ++round) {
        const Loaded loaded = loadCertificates(world, reader);
        QCOMPARE(loaded.result, PY_OK);
        QVERIFY2(loaded.report.contains("client: Alice Bank"), qPrintable(loaded.report));
    }
    const QByteArray listed = modules(chromium);
    // If the user's entry already uses the pass-through library, Pylon adds none of its own;
    // otherwise it adds exactly one. In both cases the pass-through path appears exactly once.
    QCOMPARE(listed.count(kPylonModule), sameLibrary ? 0 : 1);
    QCOMPARE(listed.count(PYLON_PASSTHROUGH_P11), 1);

    P11_RESOLVE(world, CSPUnAllIECert);
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    const QByteArray after = modules(chromium);
    QVERIFY2(after.contains("Hand Listed") && after.contains(hand.toUtf8()), after.constData());
    QVERIFY(!after.contains(kPylonModule));
}

void NssTest::unusableDatabases_data() {
    QTest::addColumn<bool>("chromiumIsAFile");
    QTest::addColumn<QByteArray>("firefoxProfile");  // files written into it
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("reportLine");  // how one line of the report begins
    QTest::newRow("Chromium's path is a file")
        << true << QByteArray("sql") << true << "Not registered in Chromium: not a directory";
    QTest::newRow("damaged Firefox database")
        << false << QByteArray("damaged") << true
        << "Not registered in Firefox profile default: cannot open: ";
    QTest::newRow("legacy Firefox database")
        << false << QByteArray("legacy") << true
        << "Not registered in Firefox profile default: legacy (dbm) database, left alone";
    // Chromium's path is a file and Firefox holds only a legacy database, so no database is
    // usable: the call must fail, report nothing and leave no record.
    QTest::newRow("nothing usable") << true << QByteArray("legacy") << false << QString();
}

// A database that cannot take the module is named in the report and the
// others still get it; with none, the call fails and reports nothing.
void NssTest::unusableDatabases() {
    QFETCH(bool, chromiumIsAFile);
    QFETCH(QByteArray, firefoxProfile);
    QFETCH(bool, registered);
    QFETCH(QString, reportLine);
    P11World world;
    const QByteArray reader = bankToken(world);
    QVERIFY(!reader.isEmpty());
    const QString chromium = world.home() + "/.local/share/pki/nssdb";
    const QString firefox = world.home() + "/.mozilla/firefox/p1.default";
    if (chromiumIsAFile) {
        QVERIFY(writeFile(chromium, "not a database"));
    }
    QVERIFY(writeFile(world.home() + "/.mozilla/firefox/profiles.ini",
                      "[General]\nStartWithLastProfile=1\n\n"
                      "[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\n"));
    QVERIFY(QDir().mkpath(firefox));
    if (firefoxProfile == "sql") {
        QVERIFY(run("certutil", {"-N", "-d", "sql:" + firefox, "--empty-password"}));
    } else if (firefoxProfile == "damaged") {
        // Both sqlite files are filled with one repeated byte, so NSS cannot open them and the
        // report names the failure.
        QVERIFY(writeFile(firefox + "/cert9.db", QByteArray(4096, '\x5a')));
        QVERIFY(writeFile(firefox + "/key4.db", QByteArray(4096, '\x5a')));
    } else if (firefoxProfile == "legacy") {
        // A cert8.db on its own makes a legacy dbm profile, which must be reported and left
        // untouched.
        QVERIFY(writeFile(firefox + "/cert8.db", QByteArray(4096, '\0')));
    }

    const Loaded loaded = loadCertificates(world, reader);
    if (!registered) {
        QVERIFY(loaded.result != PY_OK);
        QCOMPARE(loaded.report, QString());
        QVERIFY(!QFile::exists(world.home() + "/.local/state/pylon/nss-modules"));
        return;
    }
    QCOMPARE(loaded.result, PY_OK);
    QVERIFY2(loaded.report.startsWith("Certificates registered from Bank Key\nclient: Alice Bank"),
             qPrintable(loaded.report));
    // Splitting into lines forces reportLine to begin a line instead of matching text anywhere in
    // the report.
    const QStringList lines = loaded.report.split('\n');
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.startsWith(reportLine); }),
             qPrintable(loaded.report));
    // The usable database got the module all the same.
    const QString usable = chromiumIsAFile ? firefox : chromium;
    QVERIFY(modules(usable).contains(kPylonModule));
    // A damaged or legacy database is left as it was.
    if (firefoxProfile != "sql") {
        QVERIFY(!QFile::exists(firefox + "/pkcs11.txt"));
    }
}

// NSS already initialised by someone else in the process would make its
// module database the one changed: nothing is registered, nothing reported,
// and the other user's NSS stays up.
void NssTest::anotherNssUserInTheProcess() {
    P11World world;
    const QByteArray reader = bankToken(world);
    QVERIFY(!reader.isEmpty());
    // NSS is brought up here without a database, so the process already has another user of NSS
    // when the load runs.
    QCOMPARE(NSS_NoDB_Init(nullptr), SECSuccess);
    const Loaded loaded = loadCertificates(world, reader);
    // Read before NSS_Shutdown; the test shuts NSS down itself so that later tests start with NSS
    // down.
    const bool stillUp = NSS_IsInitialized();
    NSS_Shutdown();
    QVERIFY(loaded.result != PY_OK);
    QCOMPARE(loaded.report, QString());
    QVERIFY(stillUp);
    // Neither place for Chromium's database may have been created while registration was refused.
    QVERIFY(!QFileInfo::exists(world.home() + "/.pki"));
    QVERIFY(!QFileInfo::exists(world.home() + "/.local/share/pki"));
}
