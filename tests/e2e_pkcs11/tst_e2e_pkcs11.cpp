// The real binary on the PKCS#11 pair: a SoftHSM2 token's label and serial
// on the device page, and tokens that come and go in the tests' fake module
// bringing up the notice window. Each run has its own copy of the tool and
// the pair, with their own INI files, and its own X server.
#include "boxanswerer.h"
#include "e2esupport.h"
#include "p11world.h"
#include "testfiles.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

namespace {

const QString kTitle = QStringLiteral("Pylon Real Token Check");
const QString kNoticeTitle = QStringLiteral("Pylon Real Token Notice");

// Waits (bounded) until the file holds the text.
bool waitForText(const QString& path, const QByteArray& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!pylon::test::readFileBytes(path).contains(text)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

}  // namespace

class TestE2ePkcs11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void devicePageShowsTheSoftHsmToken() {
        if (P11World::softHsmModule().isEmpty()) {
            QSKIP("SoftHSM2 is not installed");
        }
        XSession x(false);  // no tray: the window shows at the start
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        P11World world;
        const QString serial =
            world.initToken(QStringLiteral("Bank Key"), QStringLiteral("123456"));
        QVERIFY(!serial.isEmpty());
        world.writeBackendIni(P11World::softHsmModule(), QStringLiteral("UserTitle=") + kTitle);
        const QString tool = world.installTool();
        QVERIFY(!tool.isEmpty());
        QVERIFY(world.markPinChanged("Implementation of PKCS11 1"));

        QTemporaryDir tmp;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.start(tool, {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(pylon::test::waitForFile(pylon::test::instanceSocketIn(tmp.path()), 60000),
                 "pylon never finished starting");
        QVERIFY2(x.waitForWindow(QLatin1Char('^') + kTitle + QLatin1Char('$'), true, 20000),
                 "no window");
        const QString window =
            x.findWindows(QLatin1Char('^') + kTitle + QLatin1Char('$'), true).value(0);

        // The first listing can come after the window: look again until both
        // texts are there.
        QStringList texts;
        const QDeadlineTimer deadline(30000);
        while (!(texts.contains(QStringLiteral("Bank Key")) && texts.contains(serial)) &&
               !deadline.hasExpired()) {
            texts = x.copyFieldTexts(window, 12);
        }
        QVERIFY2(texts.contains(QStringLiteral("Bank Key")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(serial), qPrintable(serial + " not in " + texts.join('|')));
        // Neither the reminder nor an error box came up.
        QVERIFY2(boxes.noneShown(), qPrintable(boxes.texts().join('|')));

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
        QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
    }

    void tokensOfTheModuleBringTheNotice() {
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        P11World world;
        const QString control = world.dir() + QStringLiteral("/control");
        const QString trace = world.dir() + QStringLiteral("/trace.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(control).constData(), 0600), 0);
        world.writeBackendIni(
            QStringLiteral(PYLON_FAKE_P11),
            QStringLiteral("MsnTitle=%1\nMsnType=1\nUserTitle=%2").arg(kNoticeTitle, kTitle));
        const QString tool = world.installTool();
        QVERIFY(!tool.isEmpty());

        QTemporaryDir tmp;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("FAKEP11_CONTROL"), control);
        env.insert(QStringLiteral("PYLON_P11_TRACE"), trace);
        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.start(tool, {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        // A token that comes before its reader's callbacks are registered is
        // found by the start-up listing instead, so wait for the last one.
        QVERIFY2(waitForText(trace, "register Fake Reader 4", 30000),
                 pylon::test::readFileBytes(trace).constData());
        QVERIFY(x.findWindows(kNoticeTitle, false).isEmpty());

        QFile fifo(control);
        QVERIFY(fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(fifo.write("insert 0 Card One\n") > 0);
        QVERIFY2(x.waitForWindow(kNoticeTitle, true, 20000), "no notice for the insertion");
        QVERIFY(pylon::test::readFileBytes(trace).contains("arrival Fake Reader 1 slot 100"));
        QVERIFY2(x.waitForNoVisibleWindow(kNoticeTitle, 30000), "the notice never went away");

        QVERIFY(fifo.write("remove 0\n") > 0);
        QVERIFY2(x.waitForWindow(kNoticeTitle, true, 20000), "no notice for the removal");
        QVERIFY(pylon::test::readFileBytes(trace).contains("removal Fake Reader 1 slot 100"));

        // The monitor and the module's own thread end with the tool.
        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
        QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pylon.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2ePkcs11)
#include "tst_e2e_pkcs11.moc"
