// The real binary with a named pipe where it or its backend reads a file: it
// never waits for a writer, so it refuses the file and goes on (or stops
// with its start-up message), and SIGTERM always ends it.
#include "app/cpylonapp.h"
#include "boxanswerer.h"
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString kBinDir = QStringLiteral(PYLON_BIN_DIR);

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

}  // namespace

class TestE2eNoHang : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namedPipeNeverHoldsTheTool_data() {
        QTest::addColumn<QString>("pipe");
        QTest::addColumn<bool>("starts");  // false: start-up refused, exit 2
        QTest::newRow("pylon.ini") << "pylon.ini" << false;
        QTest::newRow("command library") << "rel.so" << false;
        QTest::newRow("URLSet.ini") << "URLSet.ini" << true;
        QTest::newRow("language file") << "lang/0409.ini" << true;
        QTest::newRow("backend configuration") << "state/config.ini" << true;
    }

    void namedPipeNeverHoldsTheTool() {
        QFETCH(QString, pipe);
        QFETCH(bool, starts);
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QTemporaryDir app;  // a copy of the program, so its INI and URL list are ours
        QTemporaryDir tmp;
        QTemporaryDir runtime;
        QVERIFY(app.isValid() && tmp.isValid() && runtime.isValid());
        const QString state = app.filePath(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(state));
        QVERIFY(
            QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(app.filePath(QStringLiteral("lang"))));
        QVERIFY(QFile::copy(kBinDir + QStringLiteral("/pylon"), app.filePath("pylon")));

        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), state);
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));

        // A token in a reader, so the arrival work reads the URL list; the
        // language directory beside the program.
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(kBinDir + QStringLiteral("/tokensim"),
                  {QStringLiteral("create"), QStringLiteral("t"), QStringLiteral("--container"),
                   QStringLiteral("Bank"), QStringLiteral("--insert")});
        QVERIFY(sim.waitForFinished(60000));
        QCOMPARE(sim.exitCode(), 0);
        for (const char* lang : {"0409.ini", "0804.ini"}) {
            QVERIFY(QFile::copy(kBinDir + QStringLiteral("/tokensim-lang/") + lang,
                                app.filePath(QStringLiteral("lang/")) + lang));
        }
        QVERIFY(pylon::ini::writeProfileString(state + QStringLiteral("/config.ini"), "Config",
                                               "LanguageDir", app.filePath("lang")));
        const QString ini = app.filePath(QStringLiteral("pylon.ini"));
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "QLC",
                                               kBinDir + QStringLiteral("/libtokensim-qlc.so")));
        QVERIFY(pylon::ini::writeProfileString(
            ini, "Module", "Rel",
            pipe == QLatin1String("rel.so") ? app.filePath(pipe)
                                            : kBinDir + QStringLiteral("/libtokensim-rel.so")));
        QVERIFY(
            pylon::ini::writeProfileString(app.filePath("URLSet.ini"), "Setting", "SetEvent", "0"));

        QFile::remove(app.filePath(pipe));
        QVERIFY(makeFifo(app.filePath(pipe)));

        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pylon.start(app.filePath(QStringLiteral("pylon")), {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        if (starts) {
            const QString socket =
                QDir(runtime.path())
                    .filePath(
                        QStringLiteral("pylon-%1").arg(QLatin1String(CPylonApp::kInstanceKey)));
            QVERIFY2(pylon::test::waitForFile(socket, 30000), "start-up did not get through");
            // Time for the arrival work of the token in the reader.
            QTest::qWait(1500);
            QCOMPARE(pylon.state(), QProcess::Running);
        } else {
            QVERIFY2(pylon.waitForFinished(30000), "start-up waited on the named pipe");
            QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
            QCOMPARE(pylon.exitCode(), 2);
            QCOMPARE(boxes.boxes().size(), 1);  // the start-up message
            return;
        }
        pylon.terminate();
        QVERIFY2(pylon.waitForFinished(3000), "SIGTERM did not end the tool within 3 s");
        QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_GUILESS_MAIN(TestE2eNoHang)
#include "tst_e2e_nohang.moc"
