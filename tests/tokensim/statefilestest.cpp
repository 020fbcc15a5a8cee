/*
 * Drives the tokensim command line against a fixture's state directory and checks how state files
 * hold up when damaged, replaced by links or pipes, interrupted mid-write, or left with loose
 * permissions. Helpers run command lists that stop at the first failure, take a snapshot of what a
 * user can see of readers and tokens, and list the scratch folder or every file below a directory.
 * Each test builds its own TokenSimFixture, seeds state through runAll, disturbs it, runs one
 * command, and compares exit code, error text and files with what came before. The kill test first
 * records every valid state in separate fixtures, then kills the command at each write in turn.
 */
#include "statefilestest.h"

#include "store/statedir.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using pylon::test::TokenSimFixture;

namespace {

// Truncate makes the given bytes replace the whole file. The result is false on a failed open or a
// short write.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// What a user can see of the state: readers with the journal's length, and
// every token with its facts, containers, certificates (present or not) and
// PIN-change flag. Random parts (salts, keys) are left out, so two runs of
// the same commands compare equal.
QString snapshot(TokenSimFixture& sim) {
    QStringList lines;
    const auto table = sim.store().readerTable();
    // seq and the number of journal events catch reader-table changes that leave the reader list
    // itself unchanged.
    lines << QStringLiteral("seq %1 events %2").arg(table.seq).arg(table.events.size());
    for (const auto& r : table.readers) {
        lines << QStringLiteral("reader %1 = %2").arg(r.name, r.token);
    }
    for (const auto& entry : sim.store().tokenEntries()) {
        // A token entry that failed to load has no token. It is recorded by id, so damage shows up
        // in the snapshot instead of vanishing from it.
        if (!entry.token) {
            lines << QStringLiteral("damaged %1").arg(entry.id);
            continue;
        }
        const auto& t = *entry.token;
        // The flag column is the hex of the first byte of the PIN-change flag, or of 'n' from
        // "none" when no flag exists, so only that byte is compared.
        lines << QStringLiteral("token %1 %2 %3 retries %4 flag %5")
                     .arg(t.id, t.label, t.serial)
                     .arg(t.userPin.retries)
                     .arg(QString::fromLatin1(sim.pinFlag(t.id).value_or("none").left(1).toHex()));
        // Only whether each certificate is present goes in, never its bytes.
        for (const auto& c : t.containers) {
            lines << QStringLiteral("  container %1 %2 keys %3 certs %4%5")
                         .arg(c.name)
                         .arg(c.slot)
                         .arg(c.keyPairs)
                         .arg(!c.exchangeCert.isEmpty())
                         .arg(!c.signatureCert.isEmpty());
        }
    }
    return lines.join('\n');
}

// The loop stops at the first command with a non-zero exit code and logs its arguments and stderr;
// an empty list returns true.
bool runAll(const TokenSimFixture& sim, const QList<QStringList>& commands) {
    for (const QStringList& args : commands) {
        const auto result = sim.runCli(args);
        if (result.exitCode != 0) {
            qWarning() << args << result.err;
            return false;
        }
    }
    return true;
}

// Hidden entries are included. The kill test expects this list to be empty once a retried command
// has finished.
QStringList scratchEntries(const TokenSimFixture& sim) {
    return QDir(tokensim::scratchDir(sim.stateDir()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

void StateFilesTest::initTestCase() {
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void StateFilesTest::damagedFileIsRefusedAndKept_data() {
    QTest::addColumn<QString>("file");  // relative to the state directory
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<QStringList>("command");

    // This readers.json is cut off mid-object and is shared by the first two rows.
    const QByteArray garbled("{\"readers\": [ {\"name\": \"Virtual Reader 0\", ");
    QTest::newRow("readers.json garbled, insert")
        << "readers.json" << garbled << QStringList{"insert", "t"};
    QTest::newRow("readers.json garbled, create --insert")
        << "readers.json" << garbled << QStringList{"create", "u", "--insert"};
    QTest::newRow("readers.json not a table, reader add")
        << "readers.json" << QByteArray("42") << QStringList{"reader", "add", "X"};
    QTest::newRow("token.json garbled, set") << "tokens/t/token.json" << QByteArray("{\"id\": ")
                                             << QStringList{"set", "t", "--label", "L"};
    QTest::newRow("token.json garbled, insert")
        << "tokens/t/token.json" << QByteArray("\x00\x01", 2) << QStringList{"insert", "t"};
    QTest::newRow("token.json garbled, create same id")
        << "tokens/t/token.json" << QByteArray("[") << QStringList{"create", "t"};
    // A plain file sits where a token folder belongs, and create of the same id must refuse it
    // rather than replace it.
    QTest::newRow("token entry not a directory, create same id")
        << "tokens/x" << QByteArray("stray") << QStringList{"create", "x"};
    QTest::newRow("faults.json garbled, fault")
        << "faults.json" << QByteArray("[{") << QStringList{"fault", "QLConnectDev", "1"};
    QTest::newRow("registrations.json garbled, registrations")
        << "registrations.json" << QByteArray("nope") << QStringList{"registrations"};
}

void StateFilesTest::damagedFileIsRefusedAndKept() {
    QFETCH(QString, file);
    QFETCH(QByteArray, damage);
    QFETCH(QStringList, command);
    TokenSimFixture sim;
    // Every row starts from a token t and an extra reader, so each damaged file exists before it
    // is overwritten.
    QVERIFY(runAll(sim, {{"create", "t"}, {"reader", "add", "Extra"}}));
    const QString path = sim.stateDir() + '/' + file;
    QVERIFY(writeFile(path, damage));

    const auto result = sim.runCli(command);
    QCOMPARE(result.exitCode, 1);
    // The failure names the damaged file by its full path; the next check requires the damage to
    // be left byte for byte.
    QVERIFY2(result.err.contains(path) && result.err.contains("damaged"), qPrintable(result.err));
    QCOMPARE(pylon::test::readFileBytes(path), damage);  // never written over
}

void StateFilesTest::listShowsDamagedEntries() {
    TokenSimFixture sim;
    QVERIFY(runAll(sim, {{"create", "good"}, {"create", "bad"}, {"insert", "good"}}));
    // The token.json is cut off mid-object, so only token bad is damaged.
    QVERIFY(writeFile(sim.stateDir() + "/tokens/bad/token.json", "{\"label\""));
    auto result = sim.runCli({"list"});
    QCOMPARE(result.exitCode, 0);
    // The damaged token is flagged, while the good one is still listed with its reader and label.
    QVERIFY2(result.out.contains("bad  DAMAGED:"), qPrintable(result.out));
    QVERIFY(result.out.contains("\"Virtual Reader 0\": good"));
    QVERIFY(result.out.contains("good  label"));

    // Here name is a number rather than a string, so readers.json parses as JSON but is no valid
    // reader table, and list still exits 0.
    QVERIFY(writeFile(sim.stateDir() + "/readers.json", "[{\"name\": 7}]"));
    result = sim.runCli({"list"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains("DAMAGED: " + sim.stateDir() + "/readers.json"),
             qPrintable(result.out));
    QVERIFY(result.out.contains("good  label"));  // the tokens are still listed
}

namespace {

// Every file below dir with its bytes: what a command must leave alone.
QMap<QString, QByteArray> contentsBelow(const QString& dir) {
    // Subfolders are walked, but only files are recorded, keyed by full path, so any file whose
    // bytes change, appears or disappears changes the map.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, pylon::test::readFileBytes(path));
    }
    return files;
}

}  // namespace

// A link planted where the state directory holds a folder is never followed:
// commands neither write into nor empty what it points to. A scratch folder
// replaced by a link is removed as a link; a token folder (or the folder of
// tokens) replaced by one is damage. A named pipe for a state file is damage
// too, found without waiting for a writer.
void StateFilesTest::plantedLinksAreNeverFollowed_data() {
    QTest::addColumn<QString>("planted");  // relative to the state directory
    QTest::addColumn<QString>("kind");     // "link": to a copy outside; "fifo"
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");

    // Only the tmp rows expect success, because a scratch folder replaced by a link is removed as
    // a link and the command carries on.
    QTest::newRow("tmp, insert") << "tmp"
                                 << "link" << QStringList{"insert", "t"} << 0;
    QTest::newRow("tmp, create") << "tmp"
                                 << "link" << QStringList{"create", "u"} << 0;
    QTest::newRow("token folder, set")
        << "tokens/t"
        << "link" << QStringList{"set", "t", "--label", "L", "--pin-tag", "zero"} << 1;
    QTest::newRow("token folder, add container")
        << "tokens/t"
        << "link" << QStringList{"set", "t", "--add-container", "C"} << 1;
    QTest::newRow("token folder, delete") << "tokens/t"
                                          << "link" << QStringList{"delete", "t"} << 1;
    QTest::newRow("tokens folder, set") << "tokens"
                                        << "link" << QStringList{"set", "t", "--label", "L"} << 1;
    QTest::newRow("tokens folder, delete") << "tokens"
                                           << "link" << QStringList{"delete", "t"} << 1;
    QTest::newRow("token.json, set") << "tokens/t/token.json"
                                     << "link" << QStringList{"set", "t", "--label", "L"} << 1;
    QTest::newRow("readers.json named pipe, insert") << "readers.json"
                                                     << "fifo" << QStringList{"insert", "t"} << 1;
    QTest::newRow("token.json named pipe, set")
        << "tokens/t/token.json"
        << "fifo" << QStringList{"set", "t", "--label", "L"} << 1;
}

void StateFilesTest::plantedLinksAreNeverFollowed() {
    QFETCH(QString, planted);
    QFETCH(QString, kind);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    TokenSimFixture sim;
    // The seed gives token t a container, adds a second reader, and leaves reader events behind
    // from the insert and remove.
    QVERIFY(runAll(sim, {{"create", "t", "--container", "Bank"},
                         {"reader", "add", "Extra"},
                         {"insert", "t"},
                         {"remove", "t"}}));
    QTemporaryDir outside;
    const QString path = sim.stateDir() + '/' + planted;
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("link")) {
        // What the link points to: the original moved out (a file or folder),
        // or for tmp a folder of someone's own files.
        const QString target = outside.filePath(QStringLiteral("target"));
        // An existing file or folder is moved outside. A path that does not exist, as tmp may not,
        // gets a new empty folder instead.
        if (QFileInfo(path).exists()) {
            QVERIFY(QDir().rename(path, target));
        } else {
            QVERIFY(QDir().mkpath(target));
        }
        // Folder targets get a file of their own, so a command that writes into or empties the
        // target shows up in contentsBelow.
        if (QFileInfo(target).isDir()) {
            QVERIFY(writeFile(target + QStringLiteral("/precious.txt"), "keep me"));
        }
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
    } else {
        QVERIFY(QFile::remove(path));
        // The file is replaced by a named pipe, which the command must report as damage instead of
        // waiting on it for a writer.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    }
    // Taken after planting, so any change made through the link later on is caught.
    const auto before = contentsBelow(outside.path());

    const auto result = sim.runCli(command);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 0) {
        // Refused commands must name the planted path as damaged.
        QVERIFY2(result.err.contains(path) && result.err.contains("damaged"),
                 qPrintable(result.err));
    }
    QCOMPARE(contentsBelow(outside.path()), before);
    struct stat st {};
    // lstat does not follow links. A link still standing at tmp means the command did not remove
    // it, which fails the check.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        QVERIFY(planted != QLatin1String("tmp"));  // scratch links go as links
    }
}

void StateFilesTest::killAtEachWriteLeavesStateWhole_data() {
    QTest::addColumn<QList<QStringList>>("setup");
    QTest::addColumn<QStringList>("command");
    // A valid state between the command's steps, when it has two (empty: none).
    QTest::addColumn<QList<QStringList>>("halfway");

    using Commands = QList<QStringList>;
    QTest::newRow("create with certificates and flag")
        << Commands{} << QStringList{"create", "n", "--container", "c:3:3", "--pin-tag", "zero"}
        << Commands{};
    // create --insert may stop with the token made but not yet inserted, which matches a plain
    // create.
    QTest::newRow("create --insert")
        << Commands{} << QStringList{"create", "n", "--insert"} << Commands{{"create", "n"}};
    QTest::newRow("insert") << Commands{{"create", "t"}} << QStringList{"insert", "t"}
                            << Commands{};
    QTest::newRow("remove") << Commands{{"create", "t", "--insert"}} << QStringList{"remove", "t"}
                            << Commands{};
    // delete of an inserted token may stop after the removal and before the token is gone.
    QTest::newRow("delete inserted") << Commands{{"create", "t", "--container", "c", "--insert"}}
                                     << QStringList{"delete", "t"} << Commands{{"remove", "t"}};
    QTest::newRow("set label") << Commands{{"create", "t", "--container", "c"}}
                               << QStringList{"set", "t", "--label", "Renamed"} << Commands{};
    QTest::newRow("set add container")
        << Commands{{"create", "t", "--container", "a"}}
        << QStringList{"set", "t", "--add-container", "b:3:3"} << Commands{};
    QTest::newRow("set remove and add in one slot")
        << Commands{{"create", "t", "--container", "a:3:1", "--container", "b"}}
        << QStringList{"set", "t", "--remove-container", "a", "--add-container", "c:3:2"}
        << Commands{};
    QTest::newRow("set pin tag") << Commands{{"create", "t", "--pin-tag", "one"}}
                                 << QStringList{"set", "t", "--pin-tag", "missing"} << Commands{};
    QTest::newRow("set label and pin tag together")
        << Commands{{"create", "t", "--pin-tag", "one"}}
        << QStringList{"set", "t", "--label", "Both", "--pin-tag", "zero"} << Commands{};
    QTest::newRow("set container and pin tag together")
        << Commands{{"create", "t", "--container", "a", "--pin-tag", "missing"}}
        << QStringList{"set", "t", "--add-container", "b", "--pin-tag", "char1"} << Commands{};
    QTest::newRow("reader add") << Commands{} << QStringList{"reader", "add", "Extra"}
                                << Commands{};
}

void StateFilesTest::killAtEachWriteLeavesStateWhole() {
    QFETCH(QList<QStringList>, setup);
    QFETCH(QStringList, command);
    QFETCH(QList<QStringList>, halfway);

    // These snapshots count as whole: the setup state, the halfway state if the row has one, and
    // the finished state.
    QSet<QString> whole;  // before, after and (if any) halfway
    QString after;
    {
        // Each reference state is built in its own fixture, so the runs share no files.
        TokenSimFixture sim;
        QVERIFY(runAll(sim, setup));
        whole << snapshot(sim);
        if (!halfway.isEmpty()) {
            QVERIFY(runAll(sim, halfway));
            whole << snapshot(sim);
        }
    }
    {
        TokenSimFixture sim;
        QVERIFY(runAll(sim, setup));
        QVERIFY(runAll(sim, {command}));
        after = snapshot(sim);
        whole << after;
    }

    int kills = 0;
    // TOKENSIM_CRASH_AT_WRITE=step kills the command before its step-th write. step rises until
    // the command gets through without being killed.
    for (int step = 1;; ++step) {
        // This caps the loop at 49 kills in case the command never exits 0.
        QVERIFY2(step < 50, "the command never got to its end");
        TokenSimFixture sim;
        QVERIFY(runAll(sim, setup));
        const QString before = snapshot(sim);
        QProcessEnvironment crash;
        crash.insert("TOKENSIM_CRASH_AT_WRITE", QString::number(step));
        const auto result = sim.runCli(command, crash);
        if (result.exitCode == 0) {
            // The first run the command survives must leave exactly the after snapshot.
            QCOMPARE(snapshot(sim), after);
            break;
        }
        QCOMPARE(result.exitCode, 137);  // killed before its step-th write
        ++kills;
        const QString left = snapshot(sim);
        // Every interrupted run must leave one of the whole states and never a mix; the failure
        // message shows the step and the state found.
        QVERIFY2(whole.contains(left),
                 qPrintable(QStringLiteral("step %1 left:\n%2").arg(step).arg(left)));
        if (left == before) {
            // Nothing happened, nothing blocks: the same command now goes through.
            const auto again = sim.runCli(command);
            QVERIFY2(again.exitCode == 0, qPrintable(again.err));
            QCOMPARE(snapshot(sim), after);
            // The rerun must also leave the scratch folder empty, clearing whatever the killed run
            // left there.
            QVERIFY2(scratchEntries(sim).isEmpty(), qPrintable(scratchEntries(sim).join(' ')));
        }
    }
    // A command that made no write would exit 0 at step 1 with no kills and fail here.
    QVERIFY(kills > 0);
}

void StateFilesTest::pinAttemptRewritesOnlyTokenJson() {
    RESOLVE(rel, QC_VerifyUserPin);
    TokenSimFixture sim;
    tokensim::TokenSpec recipe;
    recipe.id = "t";
    recipe.containers = {{"c"}};
    // insertNew returns the reader the token went into; an empty name means it failed.
    const QByteArray reader = sim.insertNew(recipe).toUtf8();
    QVERIFY(!reader.isEmpty());
    const QString dir = sim.stateDir() + "/tokens/t";
    // Maps each plain file in the token folder to its inode. token.json must get a new inode, as
    // when a new file replaces it, while the other files keep theirs.
    auto inodes = [&] {
        QMap<QString, ino_t> map;
        for (const QString& name : QDir(dir).entryList(QDir::Files)) {
            struct stat st {};
            ::stat(QFile::encodeName(dir + '/' + name).constData(), &st);
            map[name] = st.st_ino;
        }
        return map;
    };
    const auto before = inodes();
    // Both certificate files must exist, or the loop below would show nothing about them being
    // left alone.
    QVERIFY(before.contains("0-exchange.der") && before.contains("0-signature.der"));

    uint8_t left = 0;
    // A wrong PIN lowers the retry counter, and that counter is the only change that must be
    // written.
    QCOMPARE(QC_VerifyUserPin(0, reader.constData(), "wrong", &left), PY_ERR_WRONG_PIN);
    const auto after = inodes();
    QCOMPARE(after.keys(), before.keys());
    for (const QString& name : before.keys()) {
        if (name == "token.json") {
            QVERIFY(after[name] != before[name]);  // the counter changed
        } else {
            QVERIFY2(after[name] == before[name], qPrintable(name + " was rewritten"));
        }
    }
    // The stored counter must equal the retries-left value the call reported.
    QCOMPARE(sim.token("t")->userPin.retries, int(left));
}

void StateFilesTest::filesAreUserOnlyWhateverTheUmask() {
    TokenSimFixture sim;
    // A state directory the commands make themselves, under umask 000.
    const QString state = sim.stateDir() + "/fresh";
    QProcessEnvironment env;
    // The state directory and the call log live in a folder no command has made yet.
    env.insert("TOKENSIM_STATE_DIR", state);
    env.insert("TOKENSIM_CALL_LOG", state + "/calls.log");
    // With umask 0 every permission bit requested gets through, so the modes checked below come
    // from the commands themselves. The old mask is restored after the loop.
    const mode_t saved = ::umask(0);
    for (const QStringList& args :
         QList<QStringList>{{"create", "t", "--container", "c", "--insert"},
                            {"set", "t", "--label", "L", "--add-container", "d"},
                            {"config", "MsnType", "1"},
                            {"fault", "QLConnectDev", "0x88000064"},
                            {"create", "u", "--pin-tag", "zero"}}) {
        const auto result = sim.runCli(args, env);
        QVERIFY2(result.exitCode == 0, qPrintable(args.join(' ') + ": " + result.err));
    }
    ::umask(saved);

    int seen = 0;
    QDirIterator it(state, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList wrong;
    // The state directory itself is checked along with everything below it.
    for (const QString& path : QStringList{state} + [&] {
             QStringList all;
             while (it.hasNext()) {
                 all << it.next();
             }
             return all;
         }()) {
        struct stat st {};
        // lstat judges a link by its own mode, not by its target's.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // The 07777 mask keeps setuid, setgid and sticky bits in the comparison. A file with mode
        // 0644, for example, is reported as "path 644".
        const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 07777) != expected) {
            wrong << QStringLiteral("%1 %2").arg(path).arg(st.st_mode & 07777, 0, 8);
        }
        ++seen;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    QVERIFY(seen >= 10);  // directory, readers, config, faults, two tokens with their files
}

void StateFilesTest::unsafeStateDirIsRefused_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<QString>("why");
    QTest::newRow("group-writable") << 0770 << false << "writable by group or others";
    // The sticky bit does not help: being writable by others is enough to refuse the directory.
    QTest::newRow("world-writable, sticky") << 01777 << false << "writable by group or others";
    QTest::newRow("another user's") << 0700 << true << "belongs to another user";
}

void StateFilesTest::unsafeStateDirIsRefused() {
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(QString, why);
    if (otherOwner && ::geteuid() != 0) {
        QSKIP("making a directory another user's needs root");
    }
    RESOLVE(qlc, QLListReaders);
    TokenSimFixture sim;
    QVERIFY(runAll(sim, {{"create", "t"}}));
    const QByteArray dir = QFile::encodeName(sim.stateDir());
    QCOMPARE(::chmod(dir.constData(), mode_t(mode)), 0);
    if (otherOwner) {
        // The directory is handed to another uid and gid, away from the effective user.
        QCOMPARE(::chown(dir.constData(), 65534, 65534), 0);
    }
    const QByteArray tokenJson =
        pylon::test::readFileBytes(sim.stateDir() + "/tokens/t/token.json");

    for (const QStringList& args :
         QList<QStringList>{{"list"}, {"insert", "t"}, {"create", "u"}, {"config", "A", "1"}}) {
        const auto result = sim.runCli(args);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(sim.stateDir()) && result.err.contains(why),
                 qPrintable(result.err));
    }
    uint32_t length = 0, count = 0;
    // The library refuses the directory too, with PY_ERR_STORAGE from QLListReaders.
    QCOMPARE(QLListReaders(nullptr, &length, &count), PY_ERR_STORAGE);
    QVERIFY(!QFileInfo::exists(sim.stateDir() + "/tokens/u"));
    QVERIFY(!QFileInfo::exists(sim.stateDir() + "/config.ini"));
    // Nothing was created, and token.json is unchanged byte for byte.
    QCOMPARE(pylon::test::readFileBytes(sim.stateDir() + "/tokens/t/token.json"), tokenJson);

    // Back to the user's own, private directory: fine again.
    QCOMPARE(::chown(dir.constData(), ::geteuid(), ::getegid()), 0);
    QCOMPARE(::chmod(dir.constData(), 0700), 0);
    // Once owner and mode are restored, insert succeeds, so the refusal came from the directory's
    // owner and mode alone.
    QCOMPARE(sim.runCli({"insert", "t"}).exitCode, 0);
}
