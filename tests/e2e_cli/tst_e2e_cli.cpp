// The real binary as a desktop starts it: --help and --version with no
// display, a refused command line, the configuration found in the XDG places
// when none lies beside the executable, and a signal that comes while Qt is
// still connecting to the display.
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

using pylon::test::TokenSimFixture;

namespace {

const QString kReader = QStringLiteral("Desktop Reader");

// True once the process has a handler of its own for signal (the "caught"
// mask of /proc/<pid>/status).
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (signal - 1))) != 0;
        }
    }
    return false;
}

// Stops a process for as long as it lives.
struct Stopped {
    explicit Stopped(qint64 pid) : pid_(pid) { ::kill(pid_t(pid_), SIGSTOP); }
    ~Stopped() { resume(); }
    void resume() {
        if (pid_ > 0) {
            ::kill(pid_t(pid_), SIGCONT);
            pid_ = 0;
        }
    }
    qint64 pid_;
};

void stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

class TestE2eCli : public QObject {
    Q_OBJECT

    std::unique_ptr<TokenSimFixture> sim_;
    QTemporaryDir tmp_;

    // Its own TMPDIR, runtime directory and no configuration of the
    // machine's or the user's.
    QProcessEnvironment isolated(QProcessEnvironment env, const QTemporaryDir& dir) const {
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("system")));
        return env;
    }

    // The shutdown's calls ran and left nothing registered.
    void verifyShutdown() {
        const QStringList called = sim_->calledEntries();
        QVERIFY2(called.contains(QStringLiteral("QRGetUserTitle")), "never bound");
        const qsizetype clear = called.lastIndexOf(QStringLiteral("PYClearAllCachedPin"));
        QVERIFY2(clear >= 0, "PYClearAllCachedPin never called");
        QVERIFY(called.indexOf(QStringLiteral("CSPUnAllIECert"), clear) > clear);
        QVERIFY(sim_->registrations().empty());
    }

private Q_SLOTS:
    void init() {
        // The old world first: it puts back the environment it found.
        sim_.reset();
        sim_ = std::make_unique<TokenSimFixture>();
        QVERIFY(sim_->isValid());
    }
    void cleanupTestCase() { sim_.reset(); }

    void commandLineWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--version"
                                << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "pylon " PYLON_VERSION << "";
        QTest::newRow("unknown option") << QStringList{"--tray"} << 2 << ""
                                        << "Unknown option 'tray'";
        QTest::newRow("an argument") << QStringList{"x.ini"} << 2 << ""
                                     << "unexpected argument 'x.ini'";
    }
    void commandLineWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment env = isolated(QProcessEnvironment::systemEnvironment(), tmp_);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Would abort at once if a display were opened.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(TokenSimFixture::binDir() + QStringLiteral("/pylon"), args);
        QVERIFY(p.waitForFinished(20000));
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
        // Nothing of the tool's start: no library was loaded.
        QVERIFY(sim_->calledEntries().isEmpty());
    }

    // An installed copy has no pylon.ini beside it: the user's or the
    // system's names the pair, and the tool starts with it.
    void configurationFromTheXdgPlaces_data() {
        QTest::addColumn<QString>("place");
        QTest::newRow("the user's") << "config";
        QTest::newRow("the system's") << "system";
    }
    void configurationFromTheXdgPlaces() {
        QFETCH(QString, place);
        QVERIFY(sim_->addReader(kReader));
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
        const QString tool = dir.filePath(QStringLiteral("bin/pylon"));
        QVERIFY(QFile::copy(TokenSimFixture::binDir() + QStringLiteral("/pylon"), tool));
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner));
        const QString ini = dir.filePath(place + QStringLiteral("/pylon/pylon.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "Rel", TokenSimFixture::relPath()));
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "QLC", TokenSimFixture::qlcPath()));

        QProcess p;
        QProcessEnvironment env = isolated(QProcessEnvironment::systemEnvironment(), dir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(tool, {});
        QVERIFY(p.waitForStarted(10000));
        const bool started = pylon::test::waitForCallbacks(*sim_, kReader, 30000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000) || (stop(p), false));
        QVERIFY2(started, p.readAllStandardError().constData());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        verifyShutdown();
    }

    // With no pylon.ini anywhere the log names every place looked at.
    void noConfigurationNamesThePlaces() {
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("pylon"));
        QVERIFY(QFile::copy(TokenSimFixture::binDir() + QStringLiteral("/pylon"), tool));
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner));
        QProcess p;
        QProcessEnvironment env = isolated(QProcessEnvironment::systemEnvironment(), dir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        p.start(tool, {});
        QByteArray err;
        QDeadlineTimer deadline(20000);
        while (!err.contains("cannot start") && !deadline.hasExpired() &&
               p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        stop(p);  // the refusal's box waits for a user
        err += p.readAllStandardError();
        QVERIFY2(
            err.contains("pylon.ini: no pylon.ini found; looked for " +
                         QFile::encodeName(dir.filePath(QStringLiteral("pylon.ini"))) + ", " +
                         QFile::encodeName(dir.filePath(QStringLiteral("config/pylon/pylon.ini"))) +
                         ", " +
                         QFile::encodeName(dir.filePath(QStringLiteral("system/pylon/pylon.ini")))),
            err.constData());
        QVERIFY2(err.contains("pylon.startup: cannot start: a token library"), err.constData());
    }

    // Qt's connection to the display is held up (the X server stopped): a
    // SIGTERM then must wait for the tool to be up and end it through its
    // shutdown, not kill it on the spot.
    void signalWhileConnectingRunsTheShutdown() {
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QVERIFY(sim_->addReader(kReader));
        tokensim::TokenSpec recipe;
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        QVERIFY(sim_->insertNew(recipe, kReader) == kReader);
        QTemporaryDir dir;
        QProcess p;
        p.setProcessEnvironment(isolated(x.environment(), dir));
        {
            Stopped server(x.serverPid());
            p.start(TokenSimFixture::binDir() + QStringLiteral("/pylon"), {});
            QVERIFY(p.waitForStarted(10000));
            QDeadlineTimer deadline(15000);
            while (!catches(p.processId(), SIGTERM) && !deadline.hasExpired()) {
                QThread::msleep(5);
            }
            const bool caught = catches(p.processId(), SIGTERM);
            if (!caught) {
                stop(p);
            }
            QVERIFY2(caught, "no handler for SIGTERM while connecting to the display");
            QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
            QThread::msleep(100);
            QCOMPARE(p.state(), QProcess::Running);
        }
        QVERIFY(p.waitForFinished(30000) || (stop(p), false));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        verifyShutdown();
    }
};

QTEST_GUILESS_MAIN(TestE2eCli)
#include "tst_e2e_cli.moc"
