/*
 * Runs the built pylon binary under a private X session and checks its single instance, the lock
 * beside its socket, and the refusals at start-up. Each test function gets a new runtime directory
 * from init(), while the state and temp directories, and the config.ini written once in
 * initTestCase, are shared by all. environmentFor() puts these three paths into every child's
 * environment, so the socket and its ".lock" end up in the per-test runtime directory. Tests
 * either let the binary make both, take them first to play the holder, or plant a damaged lock
 * before the start.
 */
#include "app/cpylonapp.h"
#include "boxanswerer.h"
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <sys/stat.h>

namespace {

// The build supplies this directory; the binary and the tokensim libraries of the refusal rows are
// all taken from it.
const QString kBinDir = QStringLiteral(PYLON_BIN_DIR);
const QString kTitle = QStringLiteral("Pylon Startup Check");

// Both the socket the binary listens on and, with ".lock" added, its lock file use this name.
// Tests that play the holder or plant a damaged lock must build it the same way to collide with
// the binary.
QString socketIn(const QString& runtimeDir) {
    return QDir(runtimeDir)
        .filePath(QStringLiteral("pylon-%1").arg(QLatin1String(CPylonApp::kInstanceKey)));
}

}  // namespace

// Starts the real binary: the single instance per user, its lock in the
// user's runtime directory, and start-up refusing libraries it cannot use.
class TestE2eStartup : public QObject {
    Q_OBJECT

private:
    // Both live as long as the test object, so config.ini written in initTestCase is seen by every
    // test function.
    QTemporaryDir state_;
    QTemporaryDir tmp_;

    // A fresh private runtime directory (QTemporaryDir makes it 0700).
    std::unique_ptr<QTemporaryDir> runtime_;

    // Takes the X session's environment by value and adds the three directories. Every child
    // started in this file goes through it.
    QProcessEnvironment environmentFor(QProcessEnvironment env) const {
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), state_.path());
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
        return env;
    }

private Q_SLOTS:
    // UserTitle here is kTitle, the window name secondStartShowsFirstWindowAndEnds searches for.
    void initTestCase() {
        QVERIFY(pylon::ini::writeProfileString(state_.filePath(QStringLiteral("config.ini")),
                                               QStringLiteral("Config"),
                                               QStringLiteral("UserTitle"), kTitle));
    }
    // Replacing the pointer deletes the previous test's directory with any socket or lock left in
    // it, so each test begins with no instance present.
    void init() { runtime_ = std::make_unique<QTemporaryDir>(); }

    void secondStartShowsFirstWindowAndEnds() {
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        QProcess first;
        first.setProcessEnvironment(environmentFor(x.environment()));
        first.start(kBinDir + QStringLiteral("/pylon"), {});
        QVERIFY(first.waitForStarted(10000));
        const BoxAnswerer firstBoxes(x, first.processId());
        QVERIFY2(pylon::test::waitForFile(socketIn(runtime_->path()), 60000),
                 "first instance never listened");
        // With a tray host the window starts hidden.
        QThread::msleep(500);
        QVERIFY(x.findWindows(kTitle, true).isEmpty());

        QProcess second;
        second.setProcessEnvironment(environmentFor(x.environment()));
        second.start(kBinDir + QStringLiteral("/pylon"), {});
        QVERIFY(second.waitForStarted(10000));
        const BoxAnswerer secondBoxes(x, second.processId());
        // The second start has to end on its own, with exit code 0, after passing its request to
        // the first. The window wait below then expects the first instance to show itself.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(x.waitForWindow(kTitle, true, 10000));
        QCOMPARE(first.state(), QProcess::Running);
        // The second start made no window of its own.
        QCOMPARE(x.findWindows(kTitle, false).size(), 1);
        QVERIFY(firstBoxes.noneShown());
        QVERIFY(secondBoxes.boxes().isEmpty());
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    // The holder here is this test: it keeps the lock and answers only when
    // it chooses to, so the later start must wait for that answer.
    void laterStartEndsOnlyAfterTheFirstAnswered() {
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        const QString socket = socketIn(runtime_->path());
        QLockFile lock(socket + QStringLiteral(".lock"));
        // tryLock(0) returns at once instead of waiting. The lock is held before pylon starts, so
        // pylon finds a holder.
        QVERIFY(lock.tryLock(0));
        QLocalServer server;
        // The test listens on the socket pylon will ask, standing in for the running instance.
        QVERIFY(server.listen(socket));

        QProcess later;
        later.setProcessEnvironment(environmentFor(x.environment()));
        later.start(kBinDir + QStringLiteral("/pylon"), {});
        QVERIFY(later.waitForStarted(10000));
        const BoxAnswerer boxes(x, later.processId());
        QVERIFY2(server.waitForNewConnection(20000), "the later start never asked");
        QLocalSocket* peer = server.nextPendingConnection();
        // Reads until a whole line is there, since it may arrive in pieces. Each wait fails the
        // test after 20 s of silence.
        while (!peer->canReadLine()) {
            QVERIFY(peer->waitForReadyRead(20000));
        }
        QCOMPARE(peer->readLine(), QByteArray("show\n"));
        // Not answered yet: it is still waiting.
        QVERIFY(!later.waitForFinished(300));
        QCOMPARE(later.state(), QProcess::Running);

        // "1\n" is the same reply the real instance gives in damagedLockIsTakenOver. Only after it
        // may the later start exit with 0.
        peer->write("1\n");
        QVERIFY(peer->waitForBytesWritten(5000));
        QVERIFY(later.waitForFinished(20000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(boxes.boxes().isEmpty());
        // The lock is still this test's: the later start never took it from a live holder.
        QVERIFY(lock.isLocked());
    }

    void damagedLockIsTakenOver_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("directory");
        // The live unrelated pid row names this machine, unlike the "other host" row.
        const QByteArray host = QHostInfo::localHostName().toUtf8();
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("garbled") << QByteArray("\x7f\x01zz\nnot a lock\n") << false;
        QTest::newRow("other host") << QByteArray("4242\npylon\nsome-other-host\n") << false;
        // A process that lives but is no instance: this test.
        QTest::newRow("live unrelated pid")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\npylon\n" + host + "\n"
            << false;
        // A non-empty directory at the lock path, made by mkpath below.
        QTest::newRow("directory") << QByteArray() << true;
    }
    void damagedLockIsTakenOver() {
        QFETCH(QByteArray, content);
        QFETCH(bool, directory);
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        const QString socket = socketIn(runtime_->path());
        const QString lock = socket + QStringLiteral(".lock");
        if (directory) {
            QVERIFY(QDir().mkpath(lock + QStringLiteral("/left")));
        } else {
            // f's destructor closes the file when the else block ends, so the content is on disk
            // before pylon starts.
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        QProcess pylon;
        pylon.setProcessEnvironment(environmentFor(x.environment()));
        pylon.start(kBinDir + QStringLiteral("/pylon"), {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        // The socket appearing means the binary got past the planted lock and became the instance.
        QVERIFY2(pylon::test::waitForFile(socket, 60000), "never became the running instance");
        QCOMPARE(pylon.state(), QProcess::Running);
        // It answers a later start (without a tray its window shows).
        QLocalSocket ask;
        // Plays a later start with the same "show" line and expects "1\n" back.
        ask.connectToServer(socket);
        QVERIFY(ask.waitForConnected(10000));
        ask.write("show\n");
        while (!ask.canReadLine()) {
            QVERIFY(ask.waitForReadyRead(20000));
        }
        QCOMPARE(ask.readLine(), QByteArray("1\n"));
        QVERIFY(boxes.noneShown());
        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
    }

    // Each start refuses with exit code 2 and one message, on stderr and in
    // a box, naming the library as pylon.ini has it and the plain reason.
    void refusedLibrary_data() {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("qlc");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("notSaid");
        // rel and qlc become pylon.ini's Module/Rel and Module/QLC values below. Each row breaks
        // one of them and keeps a tokensim library in the other, except the libz row, which swaps
        // their places.
        const QString rel = kBinDir + QStringLiteral("/libtokensim-rel.so");
        const QString qlc = kBinDir + QStringLiteral("/libtokensim-qlc.so");
        const QString fakeCmd = kBinDir + QStringLiteral("/fakelibs/libpylon_fakecmd.so");
        QTest::newRow("missing device library")
            << rel << "libnowhere-device.so" << QStringList{"libnowhere-device.so: not found"}
            << QStringList{};
        QTest::newRow("missing path") << "/nonexistent/libnothing.so" << qlc
                                      << QStringList{"/nonexistent/libnothing.so: no such file"}
                                      << QStringList{"liblibnothing", "haswell"};
        // Slashes are prepended to qlc until the whole is 259 characters, then x's bring it to
        // 5000. For a qlc of 60 characters that is 199 slashes, then qlc, then 4741 x's.
        const QString cut = QString(259 - qlc.size(), QLatin1Char('/')) + qlc;
        QTest::newRow("5,000-character path")
            << rel << cut + QString(5000 - cut.size(), QLatin1Char('x'))
            << QStringList{"(5000 characters): the name is longer than 259 bytes"} << QStringList{};
        // "FIFO" is the named pipe made below beside the copied binary.
        QTest::newRow("named pipe")
            << rel << "FIFO" << QStringList{"FIFO: this is a named pipe"} << QStringList{};
        QTest::newRow("directory")
            << rel << "." << QStringList{".: this is a directory"} << QStringList{};
        // said holds texts that both the box and stderr must contain; notSaid holds texts the box
        // must not.
        QTest::newRow("libz as command library")
            << "libz.so.1" << qlc
            << QStringList{"libz.so.1: lacks the entry points QC_GetHWApp", "PYCreateCachedPin",
                           "LngLoadString"}
            << QStringList{"QC_FormatHW"};
        QTest::newRow("command library lacking the cache calls")
            << fakeCmd << qlc
            << QStringList{fakeCmd + ": lacks the entry points", "PYCreateCachedPin"}
            << QStringList{"QRGetUserTitle", "LngLoadString"};
    }
    void refusedLibrary() {
        QFETCH(QString, rel);
        QFETCH(QString, qlc);
        QFETCH(QStringList, said);
        QFETCH(QStringList, notSaid);
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        // A copy of the binary beside its own pylon.ini.
        QTemporaryDir dir;
        // The copy gets its own pylon.ini next to it. The permissions keep it executable by the
        // owner.
        QVERIFY(QFile::copy(kBinDir + QStringLiteral("/pylon"), dir.filePath("pylon")));
        QFile::setPermissions(dir.filePath("pylon"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("FIFO")).constData(), 0600), 0);
        QVERIFY(pylon::ini::writeProfileString(dir.filePath("pylon.ini"), "Module", "Rel", rel));
        QVERIFY(pylon::ini::writeProfileString(dir.filePath("pylon.ini"), "Module", "QLC", qlc));

        QProcess p;
        p.setProcessEnvironment(environmentFor(x.environment()));
        p.start(dir.filePath("pylon"), {});
        QVERIFY(p.waitForStarted(10000));
        const BoxAnswerer boxes(x, p.processId());
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Exit code 2 marks a refused library, as opposed to the 0 of the other tests.
        QCOMPARE(p.exitCode(), 2);
        const QStringList texts = boxes.texts();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(texts.size(), 1);  // one box
        const QString box = texts.first();
        for (const QString& s : said) {
            QVERIFY2(box.contains(s), qPrintable(box));
            QVERIFY2(err.contains(s), qPrintable(err));
        }
        for (const QString& s : notSaid) {
            QVERIFY2(!box.contains(s), qPrintable(box));
        }
        // Refused before the instance check: no lock was taken.
        QVERIFY(QDir(runtime_->path()).isEmpty());
    }
};

// The test itself runs with a QCoreApplication; all X windows belong to the child processes.
QTEST_GUILESS_MAIN(TestE2eStartup)
#include "tst_e2e_startup.moc"
