// The real binary where something it reads or waits for would hold it: a
// named pipe where it or its backend reads a file (refused, the start goes
// on or stops with its start-up message), idle peers on its socket under a
// low descriptor limit, an INI folder locked by another process. It never
// hangs, and SIGTERM always ends it.
#include "app/cpylonapp.h"
#include "base/uniquefd.h"
#include "boxanswerer.h"
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "platform/localsocket.h"
#include "xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace {

const QString kBinDir = QStringLiteral(PYLON_BIN_DIR);

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A copy of the program with its INI, URL list, language files and a token
// in a reader, all in folders of its own.
struct AppWorld {
    QTemporaryDir app;  // a copy of the program, so its INI and URL list are ours
    QTemporaryDir tmp;
    QTemporaryDir runtime;
    QProcessEnvironment env;

    QString state() const { return app.filePath(QStringLiteral("state")); }
    QString socket() const {
        return QDir(runtime.path())
            .filePath(QStringLiteral("pylon-%1").arg(QLatin1String(CPylonApp::kInstanceKey)));
    }
    QString program() const { return app.filePath(QStringLiteral("pylon")); }
};

// Sets the world up; relName, when given, is the command library's file name
// beside the program (a test puts something there in its place).
void prepare(AppWorld& w, const XSession& x, const QString& language,
             const QString& relName = QString()) {
    QVERIFY(w.app.isValid() && w.tmp.isValid() && w.runtime.isValid());
    const QString state = w.state();
    QVERIFY(QDir().mkpath(state));
    QVERIFY(QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(w.app.filePath(QStringLiteral("lang"))));
    QVERIFY(QFile::copy(kBinDir + QStringLiteral("/pylon"), w.program()));

    w.env = x.environment();
    w.env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), state);
    w.env.insert(QStringLiteral("TMPDIR"), w.tmp.path());
    w.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), w.runtime.path());
    w.env.insert(QStringLiteral("XDG_CONFIG_HOME"), w.tmp.filePath(QStringLiteral("config")));
    w.env.insert(QStringLiteral("LANG"), language);

    // A token in a reader, so the arrival work reads the URL list; the
    // language directory beside the program.
    QProcess sim;
    sim.setProcessEnvironment(w.env);
    sim.start(kBinDir + QStringLiteral("/tokensim"),
              {QStringLiteral("create"), QStringLiteral("t"), QStringLiteral("--container"),
               QStringLiteral("Bank"), QStringLiteral("--insert")});
    QVERIFY(sim.waitForFinished(60000));
    QCOMPARE(sim.exitCode(), 0);
    for (const char* lang : {"0409.ini", "0804.ini"}) {
        QVERIFY(QFile::copy(kBinDir + QStringLiteral("/tokensim-lang/") + lang,
                            w.app.filePath(QStringLiteral("lang/")) + lang));
    }
    QVERIFY(pylon::ini::writeProfileString(state + QStringLiteral("/config.ini"), "Config",
                                           "LanguageDir", w.app.filePath("lang")));
    const QString ini = w.app.filePath(QStringLiteral("pylon.ini"));
    QVERIFY(pylon::ini::writeProfileString(ini, "Module", "QLC",
                                           kBinDir + QStringLiteral("/libtokensim-qlc.so")));
    QVERIFY(pylon::ini::writeProfileString(ini, "Module", "Rel",
                                           relName.isEmpty()
                                               ? kBinDir + QStringLiteral("/libtokensim-rel.so")
                                               : w.app.filePath(relName)));
    QVERIFY(
        pylon::ini::writeProfileString(w.app.filePath("URLSet.ini"), "Setting", "SetEvent", "0"));
}

// A connection to the socket at path that never sends anything; none when
// the connection could not be made.
pylon::UniqueFd idlePeer(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(),
                std::min<std::size_t>(native.size(), sizeof address.sun_path - 1));
    pylon::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.valid() &&
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fd.reset();
    }
    return fd;
}

// Another process holding the flock on a folder until it is ended.
class ForeignDirectoryLock {
public:
    explicit ForeignDirectoryLock(const QString& dir) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const QByteArray path = QFile::encodeName(dir);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
            char byte = 1;
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], &byte, 1) != 1) {
                ::_exit(1);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char byte = 0;
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignDirectoryLock() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

void endsOnSigterm(QProcess& pylon) {
    QCOMPARE(pylon.state(), QProcess::Running);
    pylon.terminate();
    QVERIFY2(pylon.waitForFinished(3000), "SIGTERM did not end the tool within 3 s");
    QCOMPARE(pylon.exitStatus(), QProcess::NormalExit);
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
        AppWorld w;
        prepare(w, x, QStringLiteral("en_US.UTF-8"),
                pipe == QLatin1String("rel.so") ? pipe : QString());
        if (QTest::currentTestFailed()) {
            return;
        }
        const QTemporaryDir& app = w.app;
        const QProcessEnvironment& env = w.env;

        QFile::remove(app.filePath(pipe));
        QVERIFY(makeFifo(app.filePath(pipe)));

        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pylon.start(app.filePath(QStringLiteral("pylon")), {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        if (starts) {
            QVERIFY2(pylon::test::waitForFile(w.socket(), 30000), "start-up did not get through");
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
        endsOnSigterm(pylon);
    }

    // Idle peers on the instance socket, far more than the tool's descriptor
    // limit leaves room for: the tool holds only a few, so it keeps its
    // descriptors, a later start is still answered and SIGTERM still ends it.
    void idlePeersUnderALowDescriptorLimit() {
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        AppWorld w;
        prepare(w, x, QStringLiteral("en_US.UTF-8"));
        if (QTest::currentTestFailed()) {
            return;
        }
        constexpr int kLimit = 128;
        constexpr int kPeers = 2 * kLimit;
        QProcess pylon;
        pylon.setProcessEnvironment(w.env);
        pylon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // prlimit runs the program in its own process, so the PID is the tool's.
        pylon.start(QStringLiteral("prlimit"),
                    {QStringLiteral("--nofile=%1:%1").arg(kLimit), w.program()});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(pylon::test::waitForFile(w.socket(), 30000), "start-up did not get through");

        // As many idle peers as the tool lets in, up to twice its limit: a
        // connection that cannot be made for a while (a full backlog) ends
        // the filling.
        std::vector<pylon::UniqueFd> peers;
        while (peers.size() < std::size_t(kPeers)) {
            pylon::UniqueFd peer;
            pylon::test::waitUntil(
                [&] {
                    peer = idlePeer(w.socket());
                    return peer.valid();
                },
                3000);
            if (!peer.valid()) {
                break;
            }
            peers.push_back(std::move(peer));
        }
        QVERIFY2(peers.size() > std::size_t(pylon::LocalListener::kMostPeers),
                 "no idle peer got through");
        QTest::qWait(500);  // the tool takes them in

        // A later start with the peers still there: answered (exit 0), not
        // "running but does not answer".
        QProcess later;
        later.setProcessEnvironment(w.env);
        later.setProcessChannelMode(QProcess::ForwardedChannels);
        later.start(w.program(), {});
        QVERIFY(later.waitForStarted(10000));
        const BoxAnswerer laterBoxes(x, later.processId());  // a failure's message ends it
        QVERIFY2(later.waitForFinished(60000), "the later start never ended");
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        endsOnSigterm(pylon);
    }

    // Another process holds the lock of the backend's INI folder while the
    // tool starts in a language that makes it write there: the write gives
    // up after a short wait, the start goes on, and SIGTERM ends the tool.
    void iniFolderLockedByAnotherProcess() {
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        AppWorld w;
        // The token's language is English: Chinese makes the start write.
        prepare(w, x, QStringLiteral("zh_CN.UTF-8"));
        if (QTest::currentTestFailed()) {
            return;
        }
        const ForeignDirectoryLock other(w.state());
        QVERIFY(other.held());
        QProcess pylon;
        pylon.setProcessEnvironment(w.env);
        pylon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pylon.start(w.program(), {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(pylon::test::waitForFile(w.socket(), 30000),
                 "start-up waited on the locked INI folder");
        endsOnSigterm(pylon);
    }
};

QTEST_GUILESS_MAIN(TestE2eNoHang)
#include "tst_e2e_nohang.moc"
