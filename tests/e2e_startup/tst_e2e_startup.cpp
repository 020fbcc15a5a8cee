#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

const QString kBinDir = QStringLiteral(PYLON_BIN_DIR);
const QString kTitle = QStringLiteral("Pylon Startup Check");

}  // namespace

// Starts the real binary: the single instance per user, and start-up
// refusing a library it cannot load.
class TestE2eStartup : public QObject {
    Q_OBJECT

private:
    QTemporaryDir state_;
    QTemporaryDir tmp_;  // private TMPDIR: the instance socket lives there

    QProcessEnvironment environmentFor(const XSession& x) const {
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), state_.path());
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env.insert(QStringLiteral("PYLON_BOX_LOG"), tmp_.filePath(QStringLiteral("boxes.log")));
        return env;
    }

private Q_SLOTS:
    void initTestCase() {
        pylon::ini::writeProfileString(state_.filePath(QStringLiteral("config.ini")),
                                       QStringLiteral("Config"), QStringLiteral("UserTitle"),
                                       kTitle);
    }

    void secondStartShowsFirstWindowAndEnds() {
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QProcess first;
        first.setProcessEnvironment(environmentFor(x));
        first.start(kBinDir + QStringLiteral("/pylon"), {});
        QVERIFY(first.waitForStarted(10000));
        QVERIFY2(pylon::test::waitForFile(pylon::test::instanceSocketIn(tmp_.path()), 20000),
                 "first instance never listened");
        // With a tray host the window starts hidden.
        QThread::msleep(500);
        QVERIFY(x.findWindows(kTitle, true).isEmpty());

        QProcess second;
        second.setProcessEnvironment(environmentFor(x));
        second.start(kBinDir + QStringLiteral("/pylon"), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(x.waitForWindow(kTitle, true, 10000));
        QCOMPARE(first.state(), QProcess::Running);
        // The second start made no window of its own.
        QCOMPARE(x.findWindows(kTitle, false).size(), 1);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void unloadableLibraryIsReportedAndEndsStartup() {
        // A copy of the binary beside an INI that names a missing library.
        QTemporaryDir dir;
        QVERIFY(QFile::copy(kBinDir + QStringLiteral("/pylon"), dir.filePath("pylon")));
        QFile::setPermissions(dir.filePath("pylon"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        pylon::ini::writeProfileString(dir.filePath("pylon.ini"), "Module", "Rel",
                                       kBinDir + QStringLiteral("/libtokensim-rel.so"));
        pylon::ini::writeProfileString(dir.filePath("pylon.ini"), "Module", "QLC",
                                       QStringLiteral("libnowhere-device.so"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), state_.path());
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        const QString log = dir.filePath("boxes.log");
        env.insert(QStringLiteral("PYLON_BOX_LOG"), log);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(dir.filePath("pylon"), {});
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(p.exitCode() != 0);
        QFile boxes(log);
        QVERIFY(boxes.open(QIODevice::ReadOnly));
        const QByteArray said = boxes.readAll();
        QVERIFY2(said.contains("libnowhere-device.so"), said.constData());
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains("libnowhere-device.so"));
    }
};

QTEST_GUILESS_MAIN(TestE2eStartup)
#include "tst_e2e_startup.moc"
