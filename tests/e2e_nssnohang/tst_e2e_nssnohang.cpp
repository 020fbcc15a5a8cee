// The real binary on the PKCS#11 pair with named pipes or huge files where the
// browser registration looks: it registers where it can, never waits on a pipe
// nor works through a huge file, leaves both as they were, and SIGTERM ends it
// and withdraws the module.
#include "boxanswerer.h"
#include "e2esupport.h"
#include "p11world.h"
#include "xsession.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

namespace {

QByteArray modules(const QString& dir) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("modutil"), {"-list", "-dbdir", "sql:" + dir});
    p.waitForFinished(30000);
    return p.readAll();
}

bool makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool isFifo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a hazard file is left as: a pipe stays a pipe, a file keeps its bytes.
QByteArray fingerprint(const QString& path) {
    if (isFifo(path)) {
        return "fifo";
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// A profiles.ini of about 50 MB: several hundred thousand profiles.
QByteArray hugeProfilesIni() {
    QByteArray ini;
    for (int i = 0; ini.size() < 50 * 1024 * 1024; ++i) {
        const QByteArray n = QByteArray::number(i);
        ini += "[Profile" + n + "]\nName=p" + n + "\nIsRelative=1\nPath=p" + n + "\n";
    }
    return ini;
}

// A module list of about 50 MB whose comment lines NSS would drop on rewrite.
QByteArray hugeModuleList() {
    QByteArray list;
    const QByteArray line = "# kept by the user: " + QByteArray(100, 'x') + "\n";
    while (list.size() < 50 * 1024 * 1024) {
        list += line;
    }
    return list;
}

enum class Hazard { Pipes, HugeFiles };

}  // namespace

Q_DECLARE_METATYPE(Hazard)

class TestE2eNssNoHang : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hazardsAtProfilesAndModuleLists_data() {
        QTest::addColumn<Hazard>("hazard");
        QTest::newRow("named pipes") << Hazard::Pipes;
        QTest::newRow("50 MB files") << Hazard::HugeFiles;
    }

    void hazardsAtProfilesAndModuleLists() {
        QFETCH(Hazard, hazard);
        if (P11World::softHsmModule().isEmpty()) {
            QSKIP("SoftHSM2 is not installed");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("certutil")).isEmpty()) {
            QSKIP("certutil is not installed (libnss3-tools)");
        }
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        P11World world;
        QVERIFY(!world.initToken(QStringLiteral("Bank Key"), QStringLiteral("123456")).isEmpty());
        world.writeBackendIni(QStringLiteral(PYLON_PASSTHROUGH_P11));
        const QString tool = world.installTool();
        QVERIFY(!tool.isEmpty());
        QVERIFY(world.load());
        const QByteArray reader = world.readerOf(QStringLiteral("Bank Key"));
        QVERIFY(world.unload());
        QVERIFY(!reader.isEmpty());
        QVERIFY(world.markPinChanged(reader));

        // One place's profiles.ini is the hazard; another names a profile whose
        // module list is one.
        const QString badIni = world.home() + "/.mozilla/firefox/profiles.ini";
        const QString profile = world.dir() + "/config/mozilla/firefox/p1.default";
        const QString badList = profile + "/pkcs11.txt";
        QVERIFY(writeFile(world.dir() + "/config/mozilla/firefox/profiles.ini",
                          "[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\n"));
        QVERIFY(writeFile(profile + "/cert9.db", QByteArray(4096, '\0')));
        if (hazard == Hazard::Pipes) {
            QVERIFY(makeFifo(badIni));
            QVERIFY(makeFifo(badList));
        } else {
            QVERIFY(writeFile(badIni, hugeProfilesIni()));
            QVERIFY(writeFile(badList, hugeModuleList()));
        }
        const QByteArray iniBefore = fingerprint(badIni);
        const QByteArray listBefore = fingerprint(badList);
        const QString chromium = world.home() + "/.local/share/pki/nssdb";

        QTemporaryDir tmp;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        QProcess pylon;
        pylon.setProcessEnvironment(env);
        // To a file: nothing here reads a pipe while the tool runs.
        const QString log = tmp.filePath(QStringLiteral("pylon.log"));
        pylon.setProcessChannelMode(QProcess::MergedChannels);
        pylon.setStandardOutputFile(log);
        pylon.start(tool, {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(pylon::test::waitForFile(pylon::test::instanceSocketIn(tmp.path()), 60000),
                 "pylon never finished starting");
        // The registration went past both pipes to Chromium's database.
        QVERIFY2(pylon::test::waitUntil(
                     [&] {
                         // modutil would make a database in an empty folder itself.
                         return QFileInfo::exists(chromium + "/pkcs11.txt") &&
                                modules(chromium).contains("Pylon token module");
                     },
                     60000),
                 "the module was never listed");

        pylon.terminate();
        QVERIFY2(pylon.waitForFinished(3000), "SIGTERM did not end the tool within 3 s");
        QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
        QVERIFY(!modules(chromium).contains("Pylon token module"));
        QCOMPARE(fingerprint(badIni), iniBefore);
        QCOMPARE(fingerprint(badList), listBefore);
        // Skipped places are reported in a line or two, not one per profile.
        QFile output(log);
        QVERIFY(output.open(QIODevice::ReadOnly));
        QVERIFY2(output.size() < 64 * 1024, output.read(2000).constData());
        QVERIFY(!QFileInfo::exists(world.home() + "/.pki"));
    }
};

QTEST_GUILESS_MAIN(TestE2eNssNoHang)
#include "tst_e2e_nssnohang.moc"
