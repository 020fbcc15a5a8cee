/*
 * Tests the application's platform layer under QtTest. It covers the single-instance guard, which
 * keeps a lock file and a local socket in a private directory, and the local listener, which
 * answers line requests within a peer cap and an idle time. It also covers choosing the runtime
 * directory, message boxes under a wait cursor, Qt translations and numeric language ids, and
 * reading tray watcher registrations. init() wipes and recreates the temporary directory before
 * every slot, so no lock, socket or mode carries over between tests. Cases that need two instances
 * run the later one on a worker thread, while this thread's event loop lets the first one answer.
 */
#include "platform/langid.h"
#include "platform/localsocket.h"
#include "platform/messageboxes.h"
#include "platform/qttranslations.h"
#include "platform/runtimedir.h"
#include "platform/singleinstance.h"
#include "platform/trayregistration.h"
#include "platform/waitcursor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Passed with dir_ to every SingleInstance here, so the first and later instances of a test
// contend for the same lock and socket.
constexpr char kKey[] = "C6EEA7B2-test";

// Reads the mode of the path itself, not of a link's target, because it uses lstat. It returns 0
// when the path cannot be examined, so S_ISREG and permission checks on a missing path fail rather
// than pass.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private:
    // Created once for the whole test object; init() empties it and restores its mode before every
    // slot.
    QTemporaryDir dir_;  // private (0700), as a runtime directory is

    // Claims on another thread: the asker blocks until answered, and the
    // first instance answers from this thread's event loop.
    void claimElsewhere(pylon::SingleInstance::Claim* result, bool* showed = nullptr) {
        // Written by the worker and polled on this thread without a lock, hence atomic.
        std::atomic<bool> done = false;
        // Read only after join(), so a plain bool is enough.
        bool firstShowed = false;
        // The later instance has to live on another thread because claim() blocks for up to 10000
        // while waiting for an answer. The first instance can only answer from this thread's event
        // loop.
        std::thread asker([&] {
            pylon::SingleInstance later(QString::fromLatin1(kKey), dir_.path());
            *result = later.claim(10000);
            firstShowed = later.firstShowedWindow();
            done = true;
        });
        // Polling with QTRY spins this thread's event loop, which is what lets the first instance
        // accept the connection and reply. The 20000 bound is longer than the worker's 10000 claim
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        // Joining makes the worker's writes to result and firstShowed complete before they are
        // read.
        asker.join();
        if (showed) {
            *showed = firstShowed;
        }
    }

private Q_SLOTS:
    // Runs before each slot: removing and recreating the directory drops any lock file, socket or
    // subdirectory left by the previous slot, and the owner-only permissions restore 0700.
    void init() {
        QDir(dir_.path()).removeRecursively();
        QVERIFY(QDir().mkpath(dir_.path()));
        QVERIFY(QFile::setPermissions(dir_.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Whether the first instance's showRequested handler reports that it had a window to show.
    void laterStartEndsOnTheFirstsAnswer_data() {
        QTest::addColumn<bool>("windowExists");
        QTest::newRow("first has no window yet") << false;
        QTest::newRow("first shows its window") << true;
    }
    // A later start ends with Answered in both rows, and what the handler put in *handled is what
    // the later start reads back as firstShowedWindow().
    void laterStartEndsOnTheFirstsAnswer() {
        QFETCH(bool, windowExists);
        pylon::SingleInstance first(QString::fromLatin1(kKey), dir_.path());
        QCOMPARE(first.claim(), pylon::SingleInstance::Claim::First);
        int asked = 0;
        connect(&first, &pylon::SingleInstance::showRequested, this,
                [&asked, windowExists](bool* handled) {
                    ++asked;
                    *handled = windowExists;
                });
        // Starts opposite to the expected value, so the comparison below proves claimElsewhere
        // actually wrote it.
        bool showed = !windowExists;
        auto later = pylon::SingleInstance::Claim::Failed;
        claimElsewhere(&later, &showed);
        QCOMPARE(later, pylon::SingleInstance::Claim::Answered);
        // Exactly one showRequested signal per later start.
        QCOMPARE(asked, 1);
        QCOMPARE(showed, windowExists);
        // The first keeps its lock and socket.
        QLocalSocket probe;
        // Connecting after the answer shows the first instance is still listening on the same
        // socket path.
        probe.connectToServer(first.socketPath());
        QVERIFY(probe.waitForConnected(2000));
    }

    // Connections that never finish a line (one silent, one sending a
    // flood without a line feed) hold up neither the first instance nor a
    // later start's answer; the flood is cut off.
    void strayConnectionsDoNotBlockTheAnswer() {
        // The first instance owns the lock and socket that both stray peers and the later start
        // connect to.
        pylon::SingleInstance first(QString::fromLatin1(kKey), dir_.path());
        QCOMPARE(first.claim(), pylon::SingleInstance::Claim::First);
        int asked = 0;
        connect(&first, &pylon::SingleInstance::showRequested, this, [&asked](bool* handled) {
            ++asked;
            *handled = true;
        });
        // Stays connected and silent for the rest of the test, occupying a peer place.
        QLocalSocket silent;
        silent.connectToServer(first.socketPath());
        QVERIFY(silent.waitForConnected(2000));
        QLocalSocket flood;
        flood.connectToServer(first.socketPath());
        QVERIFY(flood.waitForConnected(2000));
        // 64 KiB with no line feed; the wait below expects the first instance to drop this peer
        // rather than keep buffering it.
        flood.write(QByteArray(64 * 1024, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QLocalSocket::UnconnectedState, 5000);

        auto later = pylon::SingleInstance::Claim::Failed;
        bool showed = false;
        // The silent peer is still open, yet the later start is still answered and shown.
        claimElsewhere(&later, &showed);
        QCOMPARE(later, pylon::SingleInstance::Claim::Answered);
        QVERIFY(showed);
        QCOMPARE(asked, 1);
    }

    // Peers cost descriptors: beyond the cap a connection is closed at once,
    // and those held stay open (they have time left to send their line).
    void peersBeyondTheCapAreClosedAtOnce() {
        // Every line is answered with "1\n". The third argument is far larger than the 300 used in
        // the idle test, so held peers are not dropped for idleness while this test checks them.
        pylon::LocalListener listener([](const QByteArray&) { return QByteArray("1\n"); }, nullptr,
                                      600000);
        const QString path = dir_.filePath(QStringLiteral("cap"));
        QVERIFY(listener.listen(path));
        // kMostPeers + 3 connections: only the last three go past the cap.
        constexpr int kExtra = 3;
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        for (int i = 0; i < pylon::LocalListener::kMostPeers + kExtra; ++i) {
            peers.push_back(std::make_unique<QLocalSocket>());
            peers.back()->connectToServer(path);
            QVERIFY(peers.back()->waitForConnected(2000));
        }
        const auto closed = [&] {
            return int(std::count_if(peers.begin(), peers.end(), [](const auto& peer) {
                return peer->state() == QLocalSocket::UnconnectedState;
            }));
        };
        // Closing happens on the listener's side as it accepts, so the test polls until exactly
        // kExtra peers are unconnected.
        QTRY_COMPARE_WITH_TIMEOUT(closed(), kExtra, 10000);
        // The ones held are the first ones, and a further look still finds them.
        QTest::qWait(200);
        // The count is unchanged after a further wait, so held peers are not closed late.
        QCOMPARE(closed(), kExtra);
        // Indexes below kMostPeers are the earliest connections, and all of them must be the ones
        // kept.
        for (int i = 0; i < pylon::LocalListener::kMostPeers; ++i) {
            QCOMPARE(peers[i]->state(), QLocalSocket::ConnectedState);
        }
    }

    // A peer that sends nothing is dropped after the idle time, so a full
    // set of idle peers frees its places and the next asker is answered.
    void idlePeersAreDroppedAndTheNextIsAnswered() {
        // Echoes each line back after a "got " prefix. The 300 is the idle time after which a
        // silent peer is dropped.
        pylon::LocalListener listener([](const QByteArray& line) { return "got " + line; }, nullptr,
                                      300);
        const QString path = dir_.filePath(QStringLiteral("idle"));
        QVERIFY(listener.listen(path));
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        // Exactly as many idle peers as the cap allows, so the listener is full until they are
        // dropped.
        for (int i = 0; i < pylon::LocalListener::kMostPeers; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(path);
            QVERIFY(idle.back()->waitForConnected(2000));
        }
        // Waits until every idle peer has been closed by the listener, freeing all places.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(
                idle.begin(), idle.end(),
                [](const auto& peer) { return peer->state() == QLocalSocket::UnconnectedState; }),
            20000);
        QLocalSocket asker;
        asker.connectToServer(path);
        QVERIFY(asker.waitForConnected(2000));
        // The request must end in a line feed; the listener answers with the echo "got show\n".
        asker.write("show\n");
        QTRY_VERIFY_WITH_TIMEOUT(asker.canReadLine(), 10000);
        QCOMPARE(asker.readLine(), QByteArray("got show\n"));
    }

    // Gone with the instance: a later start finds no socket to ask.
    void socketGoesWithTheInstance() {
        // Captured inside the scope because first is destroyed at the closing brace.
        QString socket;
        {
            pylon::SingleInstance first(QString::fromLatin1(kKey), dir_.path());
            QCOMPARE(first.claim(), pylon::SingleInstance::Claim::First);
            socket = first.socketPath();
            QVERIFY(QFileInfo::exists(socket));
        }
        // Destroying the instance removed its socket file.
        QVERIFY(!QFileInfo::exists(socket));
    }

    // Leftovers at the lock path that no instance answers for: unreadable content, a holder that
    // is not a running instance, another host, or something that is not a regular file. Each must
    // be taken over.
    void lockNobodyAnswersForIsTakenOver_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");
        // QLockFile records the pid, application name and host name one per line, so rows meant to
        // look local use this machine's host name.
        const QByteArray host = QHostInfo::localHostName().toUtf8();
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        QTest::newRow("empty") << QByteArray() << "file";
        QTest::newRow("garbled") << QByteArray("\x01\xffzz\n\n\n\n") << "file";
        // The row treats this pid as belonging to no live process.
        QTest::newRow("dead holder") << "2147483000\npylon\n" + host + "\n"
                                     << "file";
        // A live process that is not a running instance: it never answers.
        QTest::newRow("live unrelated pid") << self + "\ntst_platform\n" + host + "\n"
                                            << "file";
        // Another host's holder cannot be checked from here; the row still expects a takeover
        // because no instance answers on the socket.
        QTest::newRow("other host") << QByteArray("4242\npylon\nanother-host\n") << "file";
        QTest::newRow("directory") << QByteArray() << "directory";
        QTest::newRow("fifo") << QByteArray() << "fifo";
        QTest::newRow("symbolic link") << QByteArray() << "symlink";
    }
    // Every row ends with this process as First, holding a fresh regular lock file and answering
    // later starts.
    void lockNobodyAnswersForIsTakenOver() {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        pylon::SingleInstance instance(QString::fromLatin1(kKey), dir_.path());
        const QString lock = instance.lockPath();
        // Builds the leftover that kind names at the lock path before claiming.
        if (kind == "file") {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(lock + "/inside"));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        } else {
            // A link to a name under dir_ that init() has removed, so it dangles.
            QVERIFY(QFile::link(dir_.filePath("elsewhere"), lock));
        }
        // A socket left behind by an instance that died.
        QFile stale(instance.socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        // The claim succeeds despite the leftovers and the stale socket file.
        QCOMPARE(instance.claim(5000), pylon::SingleInstance::Claim::First);
        // modeOf uses lstat, so a link, FIFO or directory still sitting at the lock path would
        // fail this check.
        QVERIFY(S_ISREG(modeOf(lock)));
        qint64 pid = 0;
        QString hostName, app;
        // The new lock file is readable by QLockFile and names this process's pid.
        QVERIFY(QLockFile(lock).getLockInfo(&pid, &hostName, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        // And it is reachable.
        auto later = pylon::SingleInstance::Claim::Failed;
        claimElsewhere(&later);
        QCOMPARE(later, pylon::SingleInstance::Claim::Answered);
    }

    // Whether the live holder has a listening socket at all.
    void liveHolderIsNeverTakenOver_data() {
        QTest::addColumn<bool>("listening");
        QTest::newRow("listens but does not answer") << true;
        QTest::newRow("not listening yet") << false;
    }
    // A lock held by a live process must survive even when nobody answers the claim.
    void liveHolderIsNeverTakenOver() {
        QFETCH(bool, listening);
        pylon::SingleInstance later(QString::fromLatin1(kKey), dir_.path());
        // A holder on this thread, whose loop does not run while we wait.
        QLockFile held(later.lockPath());
        // tryLock(0) returns at once; the lock belongs to this live process, so it is not stale.
        QVERIFY(held.tryLock(0));
        QLocalServer server;
        if (listening) {
            // In the listening row, connections are accepted but never answered, because no event
            // loop runs during claim().
            QVERIFY(server.listen(later.socketPath()));
        }
        // The claim gives up with Failed and an error text after its 600 wait. It leaves the
        // holder's lock and file in place.
        QCOMPARE(later.claim(600), pylon::SingleInstance::Claim::Failed);
        QVERIFY(!later.error().isEmpty());
        QVERIFY(held.isLocked());
        QVERIFY(QFile::exists(later.lockPath()));
    }

    void runtimeDirectory_data() {
        QTest::addColumn<QString>("xdg");       // relative to dir_ unless absolute or empty
        QTest::addColumn<QString>("prepare");   // what to make first
        QTest::addColumn<QString>("expected");  // "xdg", "fallback", "/tmp" or "refused"
        // Each row gives the XDG value, what to create first and which outcome to expect; the
        // fallback is pylon-<euid> under the temporary directory passed in.
        QTest::newRow("private XDG_RUNTIME_DIR") << "run"
                                                 << "xdg 0700"
                                                 << "xdg";
        QTest::newRow("no XDG_RUNTIME_DIR") << ""
                                            << ""
                                            << "fallback";
        QTest::newRow("relative XDG_RUNTIME_DIR") << "relative/run"
                                                  << ""
                                                  << "fallback";
        QTest::newRow("XDG_RUNTIME_DIR open to others") << "run"
                                                        << "xdg 0755"
                                                        << "fallback";
        QTest::newRow("XDG_RUNTIME_DIR missing") << "run"
                                                 << ""
                                                 << "fallback";
        QTest::newRow("own directory already there") << ""
                                                     << "fallback 0700"
                                                     << "fallback";
        QTest::newRow("own directory open to others") << ""
                                                      << "fallback 0755"
                                                      << "refused";
        QTest::newRow("own name is a file") << ""
                                            << "fallback file"
                                            << "refused";
        QTest::newRow("own name is a link") << ""
                                            << "fallback link"
                                            << "refused";
        QTest::newRow("own directory of another user") << ""
                                                       << "fallback other"
                                                       << "refused";
        QTest::newRow("temporary directory missing") << ""
                                                     << "no temp"
                                                     << "/tmp";
    }
    void runtimeDirectory() {
        QFETCH(QString, xdg);
        QFETCH(QString, prepare);
        QFETCH(QString, expected);
        // Relative rows are passed through unchanged so resolveRuntimeDir sees a relative value;
        // other non-empty values are placed under dir_.
        const QString xdgPath =
            xdg.isEmpty() || xdg.startsWith("relative") ? xdg : dir_.filePath(xdg);
        // The temporary directory handed to resolveRuntimeDir; fallback rows expect their
        // directory to be created inside it.
        const QString temp = dir_.filePath("tmp");
        QVERIFY(QDir().mkpath(temp));
        // Per-user fallback name, e.g. tmp/pylon-1000 for effective uid 1000.
        const QString own = QDir(temp).filePath(QStringLiteral("pylon-%1").arg(::geteuid()));
        // prepare names what to create: the XDG directory with a mode, the fallback directory with
        // a mode or another owner, a file or link at the fallback name, or nothing.
        if (prepare.startsWith("xdg")) {
            QVERIFY(QDir().mkpath(xdgPath));
            ::chmod(QFile::encodeName(xdgPath).constData(), prepare.endsWith("0700") ? 0700 : 0755);
        } else if (prepare == "fallback 0700" || prepare == "fallback 0755" ||
                   prepare == "fallback other") {
            QVERIFY(QDir().mkpath(own));
            ::chmod(QFile::encodeName(own).constData(), prepare.endsWith("0755") ? 0755 : 0700);
            if (prepare == "fallback other") {
                if (::geteuid() != 0) {
                    // Only root can chown, so this row is skipped for ordinary users.
                    QSKIP("needs root to give a directory to another user");
                }
                // Gives the directory an owner other than the effective user.
                QCOMPARE(::chown(QFile::encodeName(own).constData(), 4242, 4242), 0);
            }
        } else if (prepare == "fallback file") {
            QFile f(own);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (prepare == "fallback link") {
            QVERIFY(QDir().mkpath(dir_.filePath("target")));
            ::chmod(QFile::encodeName(dir_.filePath("target")).constData(), 0700);
            // The link's target is itself private, so only the link at the fallback name makes
            // this row refused.
            QVERIFY(QFile::link(dir_.filePath("target"), own));
        }
        // The "no temp" row passes a directory that was never created; the expected result is then
        // /tmp/pylon-<euid>.
        const QString tempGiven = prepare == "no temp" ? dir_.filePath("missing") : temp;

        const pylon::RuntimeDir got =
            pylon::resolveRuntimeDir(QFile::encodeName(xdgPath), tempGiven);
        if (expected == "refused") {
            // A refusal gives no path and an error that names the fallback path.
            QVERIFY(got.path.isEmpty());
            QVERIFY(got.error.contains(own));
            return;
        }
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        // For the /tmp row, e.g. /tmp/pylon-1000 for uid 1000; this row touches the real /tmp.
        const QString want = expected == "xdg" ? xdgPath
                             : expected == "fallback"
                                 ? own
                                 : QStringLiteral("/tmp/pylon-%1").arg(::geteuid());
        QCOMPARE(got.path, want);
        // Whichever directory is chosen must be exactly 0700; the 07777 mask drops the file-type
        // bits from st_mode.
        QCOMPARE(modeOf(got.path) & 07777, mode_t(0700));
    }

    void busyCursorGivesWayWhileABoxWaits() {
        pylon::MessageBoxes boxes;
        std::optional<Qt::CursorShape> during;
        // The responder takes the place of a real box and records the override cursor at the
        // moment the box would be up.
        boxes.setResponder([&during](const pylon::BoxRequest&) {
            const QCursor* c = QApplication::overrideCursor();
            during = c ? std::optional(c->shape()) : std::nullopt;
            return pylon::BoxAnswer::Ok;
        });
        {
            const pylon::WaitCursor busy;
            boxes.show(nullptr, QStringLiteral("text"), pylon::BoxIcon::Warning);
            // During the box the cursor is an arrow, and the wait cursor returns once show() is
            // done.
            QCOMPARE(during, std::optional(Qt::ArrowCursor));
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QVERIFY(!QApplication::overrideCursor());
        // Without a busy cursor nothing is overridden.
        boxes.show(nullptr, QStringLiteral("text"), pylon::BoxIcon::Warning);
        // during is overwritten with nullopt, so show() added no override of its own.
        QCOMPARE(during, std::nullopt);
    }

    void realBoxShowsPlainTextUnderTheArrow() {
        pylon::MessageBoxes boxes;
        // Markup-like text, with an unclosed tag and an ampersand, that must come out exactly as
        // typed.
        const QString text = QStringLiteral("<b>label</b> & <i");
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        std::optional<Qt::CursorShape> cursor;
        // Every 10 ms, from inside the box's modal loop, it looks for the real QMessageBox. When
        // the box appears, it records the text format, text and cursor, then clicks Ok so that
        // show() returns.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            poll.stop();
            format = box->textFormat();
            shown = box->text();
            const QCursor* c = QApplication::overrideCursor();
            cursor = c ? std::optional(c->shape()) : std::nullopt;
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);
        // The wait cursor is set before show(), so an arrow seen while the box is up shows that
        // the box put it there.
        const pylon::WaitCursor busy;
        QCOMPARE(boxes.show(nullptr, text, pylon::BoxIcon::Information), pylon::BoxAnswer::Ok);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
        QCOMPARE(cursor, std::optional(Qt::ArrowCursor));
    }

    void qtButtonsFollowTheLanguage_data() {
        QTest::addColumn<int>("languageId");
        QTest::addColumn<QString>("yes");
        QTest::newRow("0804") << 0x0804 << QString::fromUtf8("\xe6\x98\xaf");  // 是
        QTest::newRow("0404") << 0x0404 << QString::fromUtf8("\xe6\x98\xaf");
        QTest::newRow("0409") << 0x0409 << QStringLiteral("Yes");
    }
    void qtButtonsFollowTheLanguage() {
        QFETCH(int, languageId);
        QFETCH(QString, yes);
        // Built before translations are installed, so its Yes button still reads in English.
        QMessageBox before(QMessageBox::Question, "c", "t", QMessageBox::Yes | QMessageBox::No);
        QVERIFY(before.button(QMessageBox::Yes)->text().contains("Yes"));
        // A null result is accepted only for 0x0409, where the English button text needs no
        // translator.
        const auto translations = pylon::installQtTranslations(static_cast<uint16_t>(languageId));
        if (languageId != 0x0409) {
            QVERIFY2(translations, "Qt's translations are missing (qt6-translations-l10n)");
        }
        // A box built after installation picks up the translated button text.
        QMessageBox after(QMessageBox::Question, "c", "t", QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(after.button(QMessageBox::Yes)->text().contains(yes),
                 qPrintable(after.button(QMessageBox::Yes)->text()));
    }

    void languageIds_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("id");
        QTest::newRow("zh_CN") << "zh_CN"
                               << "0804";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "0404";
        QTest::newRow("zh_HK") << "zh_HK"
                               << "0C04";
        QTest::newRow("en_US") << "en_US"
                               << "0409";
        QTest::newRow("en_GB") << "en_GB"
                               << "0809";
        QTest::newRow("de_AT falls to the language") << "de_AT"
                                                     << "0407";
        QTest::newRow("unlisted language") << "sw_KE"
                                           << "0409";
        QTest::newRow("C locale") << "C"
                                  << "0409";
    }
    void languageIds() {
        QFETCH(QString, locale);
        QFETCH(QString, id);
        // languageIdFor maps the locale to a number, and languageIdText writes it as four
        // upper-case hex digits; for example, zh_HK gives "0C04" and unlisted locales give "0409".
        QCOMPARE(pylon::languageIdText(pylon::languageIdFor(QLocale(locale))), id);
    }

    // The services in what watchers list (their own forms), and which of
    // them are Qt's item names of this process (pid 123).
    void trayItemServices_data() {
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<bool>("ours");
        // Path suffix that watchers may append to a service name; servicesIn strips it.
        const QString item = QStringLiteral("/StatusNotifierItem");
        QTest::newRow("nothing registered") << QStringList() << QStringList() << false;
        QTest::newRow("Qt's item name with its path")
            << QStringList{QStringLiteral("org.kde.StatusNotifierItem-123-1") + item}
            << QStringList{QStringLiteral("org.kde.StatusNotifierItem-123-1")} << true;
        QTest::newRow("a bare item name")
            << QStringList{QStringLiteral("org.kde.StatusNotifierItem-123-2")}
            << QStringList{QStringLiteral("org.kde.StatusNotifierItem-123-2")} << true;
        // The same service listed twice is returned once, in first-seen order, whatever path
        // follows it.
        QTest::newRow("unique names, one listed twice")
            << QStringList{QStringLiteral(":1.5") + item, QStringLiteral(":1.9") + item,
                           QStringLiteral(":1.5/org/ayatana/NotificationItem/pylon")}
            << QStringList{QStringLiteral(":1.5"), QStringLiteral(":1.9")} << false;
        // The pid must match exactly: 1234 does not match 123 by prefix.
        QTest::newRow("a pid that starts like ours")
            << QStringList{QStringLiteral("org.kde.StatusNotifierItem-1234-1") + item}
            << QStringList{QStringLiteral("org.kde.StatusNotifierItem-1234-1")} << false;
        // An empty entry yields no service.
        QTest::newRow("an empty entry") << QStringList{QString()} << QStringList() << false;
    }
    void trayItemServices() {
        QFETCH(QStringList, registered);
        QFETCH(QStringList, services);
        QFETCH(bool, ours);
        // servicesIn extracts the service names, and isItemNameOf then checks each one against pid
        // 123.
        const QStringList found = pylon::TrayRegistration::servicesIn(registered);
        QCOMPARE(found, services);
        QCOMPARE(std::any_of(found.begin(), found.end(),
                             [](const QString& service) {
                                 return pylon::TrayRegistration::isItemNameOf(service, 123);
                             }),
                 ours);
    }
};

// QTEST_MAIN builds a QApplication here, which the message box and cursor tests need.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
