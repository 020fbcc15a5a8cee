/*
 * Tests the INI reading and writing functions against real files in a temporary folder, covering
 * CIni, the profile free functions, ProfileSnapshot, CProfile paths and the helpers for owner mode
 * and UTF-8 cutting. Before each row, init points path_ at a fresh t.ini; writeFile puts raw bytes
 * there and fileContent reads them back, so results are compared byte for byte. Work that could
 * block is run under a time bound. endsWithoutAWriter and endsWhileLocked put it on a thread and,
 * if it is still running, release the FIFO or the lock so it returns. Work that must run as
 * another process goes through startChild and exitOf. ForeignLock keeps a directory flock in a
 * child process, and the two talk over two pipes.
 */
#include "base/directorylock.h"
#include "base/ownermode.h"
#include "base/regularfile.h"
#include "base/utf8cut.h"
#include "ini/cini.h"
#include "ini/cprofile.h"
#include "ini/privateprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pylon::ini;

namespace {

// Runs body in a forked child; the child ends with _exit, so nothing of the
// test's own state is torn down twice. Fork only from the test's own thread:
// a fork while another thread holds the allocator's lock leaves the child
// waiting on it for ever.
template <class Body>
pid_t startChild(Body body) {
    // fork returns 0 in the child, the child's pid in the parent and -1 on failure; a -1 is passed
    // on and exitOf turns it into -1.
    const pid_t pid = ::fork();
    // Only the child runs body, and its int becomes the exit status; only the low 8 bits survive
    // waitpid, so bodies return small codes.
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

// Waits for the child and returns its exit code. It gives -1 when the fork failed or the child did
// not exit normally, for example when a signal ended it. A child that ran _exit(4) gives 4.
int exitOf(pid_t pid) {
    // A pid of -1 must not reach waitpid, where it would mean any child and could reap an
    // unrelated one.
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED is false for a child killed by a signal, which is reported as -1 rather than a
    // code the test might expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class Body>
int inChild(Body body) {
    // Forks and waits in one step, for bodies whose exit code is all the test needs.
    return exitOf(startChild(body));
}

// Runs read in a thread; a read that blocks on the FIFO is released by
// opening its other end, so a failing test ends instead of hanging.
template <class Read>
bool endsWithoutAWriter(const QString& fifo, Read read) {
    // std::launch::async forces a new thread, so the wait below really bounds the read; the
    // future's destructor would otherwise block on it.
    auto done = std::async(std::launch::async, read);
    // Five seconds is the bound; a read that returns in time never waited on a FIFO writer.
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return true;
    }
    // A FIFO opened for reading blocks until a writer opens it. A non-blocking write open succeeds
    // only while a reader is waiting, which releases that reader. For a directory or plain file
    // this open fails and fd stays negative.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    done.wait();
    if (fd >= 0) {
        ::close(fd);
    }
    // false means the read was still blocked after five seconds and only ended because a writer
    // end was opened.
    return false;
}

// Another process holding the flock on a folder until released: the lock an
// INI writer of another program would hold.
class ForeignLock {
public:
    // Two pipes connect parent and child. The child writes one byte to ready once it holds the
    // lock. It then blocks reading release until the parent closes its end, and exits, which drops
    // the flock.
    explicit ForeignLock(const QString& dir) {
        int ready[2];
        int release[2];
        // If either pipe fails the object stays empty: held_ false and release_ -1, so letGo and
        // the destructor do nothing.
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        // The path is encoded before the fork; the child, a copy of this process, sees the same
        // bytes through the by-reference capture.
        const QByteArray path = QFile::encodeName(dir);
        // The lambda captures by reference; that works because fork copies the address space, so
        // ready, release and path exist in the child too.
        pid_ = startChild([&] {
            ::close(ready[0]);
            ::close(release[1]);
            // O_DIRECTORY makes the open fail unless the name is a folder, which is what flock is
            // taken on here.
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
            // LOCK_EX waits until no one else holds the folder's lock. On failure the child exits
            // without writing to ready, and the parent's read then sees end of file.
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                return 1;
            }
            char byte = 1;
            // This single byte is the only signal that the lock is held; the parent blocks until
            // it arrives or the child is gone.
            if (::write(ready[1], &byte, 1) != 1) {
                return 1;
            }
            // Held until the test writes or goes (end of file).
            return ::read(release[0], &byte, 1) >= 0 ? 0 : 1;
        });
        ::close(ready[1]);
        ::close(release[0]);
        // The parent keeps only the write end of release; closing it is what lets the child go.
        release_ = release[1];
        char byte = 0;
        // The parent closed its ready[1] above, so once the child exits this read returns 0
        // instead of blocking. held_ is therefore true only when the byte came, e.g. false for a
        // path that is not a folder.
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    // Releasing in the destructor means a lock taken in a block ends with that block, even when a
    // QVERIFY returns early.
    ~ForeignLock() { letGo(); }
    bool held() const { return held_; }
    // Safe to call twice: release_ is set to -1 after the close. Waiting for the child means the
    // flock is gone when letGo returns.
    void letGo() {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
            exitOf(pid_);
        }
    }

private:
    // -1 while no child was started.
    pid_t pid_ = -1;
    // Write end of the release pipe, or -1 once closed or never opened.
    int release_ = -1;
    bool held_ = false;
};

// Runs write in a thread, giving the lock holder a generous while to be
// waited on; a write that is still waiting then is released by ending the
// lock, so a failing test ends instead of hanging.
template <class Write>
std::optional<bool> endsWhileLocked(ForeignLock& lock, Write write) {
    // The write runs on its own thread so a write that waits on the lock without a bound cannot
    // hang the test.
    auto done = std::async(std::launch::async, write);
    // Thirty seconds leaves room for a write that waits a bounded time before giving up.
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        // A finished write gives its own result, true or false.
        return done.get();
    }
    // Letting go of the lock lets a write still waiting finish, so done.wait returns; nullopt
    // marks that it had not ended on its own.
    lock.letGo();
    done.wait();
    return std::nullopt;
}

}  // namespace

// All slots share one temporary folder for the whole run; each row works on t.ini inside it, and
// some make extra names that they remove themselves.
class TestIni : public QObject {
    Q_OBJECT

private:
    // Created with the test object and deleted with it, so every file the tests leave behind goes
    // with it.
    QTemporaryDir dir_;
    QString path_;

    // QVERIFY here returns from this helper only; QTest records the failure and the test function
    // goes on.
    void writeFile(const QByteArray& content) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    QByteArray fileContent() const {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // QTest calls init before every row. QFile::remove only removes files, so a test that puts a
    // folder or FIFO at path_ removes it itself.
    void init() {
        path_ = dir_.filePath(QStringLiteral("t.ini"));
        QFile::remove(path_);
    }

    // Each row names a section and key to look up; "dflt" as expected means the lookup must fall
    // back to the default.
    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray basic = "[Module]\nRel=a.so\nQLC = b.so \n";
        // In basic, "QLC = b.so " is found under key QLC with value b.so: blanks around both name
        // and value are dropped.
        QTest::newRow("plain") << basic << "Module"
                               << "Rel"
                               << "a.so";
        QTest::newRow("blanks trimmed") << basic << "Module"
                                        << "QLC"
                                        << "b.so";
        // Section and key names match without regard to case.
        QTest::newRow("section case") << basic << "mODULE"
                                      << "rel"
                                      << "a.so";
        QTest::newRow("missing key") << basic << "Module"
                                     << "Other"
                                     << "dflt";
        QTest::newRow("missing section") << basic << "Else"
                                         << "Rel"
                                         << "dflt";
        // Only the first section of a name is searched, and within it the first matching key.
        QTest::newRow("first section wins") << QByteArray("[S]\nk=1\n[S]\nk=2\n") << "S"
                                            << "k"
                                            << "1";
        QTest::newRow("first key wins") << QByteArray("[S]\nk=1\nK=2\n") << "S"
                                        << "k"
                                        << "1";
        // A line beginning with ';' is a comment; a ';' inside a value is kept as text.
        QTest::newRow("comment skipped") << QByteArray("[S]\n;k=1\nk=2\n") << "S"
                                         << "k"
                                         << "2";
        QTest::newRow("inline semicolon kept") << QByteArray("[S]\nk=a;b\n") << "S"
                                               << "k"
                                               << "a;b";
        // One pair of surrounding double quotes is removed, the spaces inside them kept.
        QTest::newRow("quotes stripped") << QByteArray("[S]\nk=\" x \"\n") << "S"
                                         << "k"
                                         << " x ";
        // A CR before the LF is not part of the value.
        QTest::newRow("crlf") << QByteArray("[S]\r\nk=v\r\n") << "S"
                              << "k"
                              << "v";
        QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << "S"
                                     << "k"
                                     << "";
        QTest::newRow("key of next section not seen") << QByteArray("[A]\n[B]\nk=1\n") << "A"
                                                      << "k"
                                                      << "dflt";
        // A later section with the same name, here [s] after [T], is not merged into the first
        // one, so b is never found.
        QTest::newRow("second section of a name not seen")
            << QByteArray("[S]\na=1\n[T]\n[s]\nb=2\n") << "S"
            << "b"
            << "dflt";
        // Keys above the first header belong to no section.
        QTest::newRow("key before any section not seen") << QByteArray("k=1\n[S]\n") << "S"
                                                         << "k"
                                                         << "dflt";
        // The control bytes make a line that is skipped, and a header missing its ']' still opens
        // section S, so k is found there.
        QTest::newRow("garbage lines") << QByteArray("\x01\x02 junk\n[S\nk=v\n") << "S"
                                       << "k"
                                       << "v";
        // Values are UTF-8 bytes and come back decoded as a QString.
        QTest::newRow("utf8 value") << QByteArray("[S]\nk=\xE4\xB8\xAD\xE6\x96\x87\n") << "S"
                                    << "k" << QString::fromUtf8("中文");
    }
    // Each row is checked twice: the path-based reader and a snapshot read once; an empty optional
    // from value stands for the default.
    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(content);
        QCOMPARE(readProfileString(path_, section, key, QStringLiteral("dflt")), expected);
        // The one-read snapshot answers exactly as a read of the file does.
        const auto once = ProfileSnapshot::read(path_).value(section, key);
        QCOMPARE(once ? QString::fromUtf8(*once) : QStringLiteral("dflt"), expected);
    }

    // Without a file every reader gives its default; ReadString returns 3, the length of "def"
    // copied into buf.
    void missingFileGivesDefaults() {
        QCOMPARE(readProfileString(path_, "S", "k", "d"), QStringLiteral("d"));
        QCOMPARE(readProfileInt(path_, "S", "k", 7), 7);
        CIni ini(path_);
        char buf[16];
        QCOMPARE(ini.ReadString("S", "k", buf, sizeof buf, "def"), 3);
        QCOMPARE(QByteArray(buf), QByteArray("def"));
    }

    // The value is parsed from its leading number: a sign, a 0x prefix for hex, trailing text
    // ignored, letters only giving 0. An empty or blank value gives the default 99. 4294967295,
    // which is 2^32 - 1, comes back as -1 in a 32-bit int.
    void readInt_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << QByteArray("42") << 42;
        QTest::newRow("negative") << QByteArray("-3") << -3;
        QTest::newRow("plus") << QByteArray("+5") << 5;
        QTest::newRow("trailing text") << QByteArray("12ab") << 12;
        QTest::newRow("not a number") << QByteArray("abc") << 0;
        QTest::newRow("hex") << QByteArray("0x1F") << 31;
        QTest::newRow("empty gives default") << QByteArray("") << 99;
        QTest::newRow("blank gives default") << QByteArray("   ") << 99;
        QTest::newRow("wraps like the classic reader") << QByteArray("4294967295") << -1;
    }
    void readInt() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        writeFile("[Setting]\nSetEvent=" + value + "\n");
        // Section and key are given in other cases than in the file, so the lookup is also checked
        // to ignore case.
        QCOMPARE(readProfileInt(path_, "setting", "SETEVENT", 99), expected);
    }

    // A 1000-byte value fits the 1100-byte buffer whole and the return is its length.
    void longValueReadWhole() {
        const QByteArray value(1000, 'x');
        writeFile("[Module]\nRel=" + value + "\n");
        CIni ini(path_);
        QByteArray buf(1100, '\0');
        QCOMPARE(ini.ReadString("Module", "Rel", buf.data(), buf.size(), nullptr), 1000);
        QCOMPARE(QByteArray(buf.constData()), value);
        // Without a buffer the length alone comes back.
        QCOMPARE(ini.ReadString("Module", "Rel", nullptr, 0, nullptr), 1000);
    }

    // The lengths lie on both sides of 512 and 1024, and 1 << 20 is 1,048,576 bytes.
    void growthBoundaries_data() {
        QTest::addColumn<int>("length");
        // The last one is read in a single pass, not 2,048 growing ones.
        for (int n : {510, 511, 512, 513, 1023, 1024, 5000, 1 << 20}) {
            QTest::addRow("%d", n) << n;
        }
    }
    void growthBoundaries() {
        QFETCH(int, length);
        const QByteArray value(length, 'v');
        writeFile("[S]\nk=" + value + "\n");
        // One byte more than the value leaves room for the terminator exactly.
        QByteArray buf(length + 1, '\0');
        QCOMPARE(CIni(path_).ReadString("S", "k", buf.data(), buf.size(), ""), length);
        QCOMPARE(QByteArray(buf.constData()), value);
    }

    // Twelve bytes into 8 leave 7 bytes for text; two characters take 6 and the third would be
    // cut, so it is dropped. The return is 8, the buffer size, while strlen is 6.
    void smallBufferCutsOnCharacterBoundary() {
        // Four 3-byte characters into 8 bytes: two whole characters fit.
        writeFile("[S]\nk=\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\n");
        char buf[8];
        std::memset(buf, 'z', sizeof buf);
        QCOMPARE(CIni(path_).ReadString("S", "k", buf, sizeof buf, ""), 8);
        QCOMPARE(std::strlen(buf), std::size_t(6));
    }

    // A null section gives the default "d", length 1; a null key with a null default gives 0 and
    // an empty string.
    void noSectionOrKeyGivesDefault() {
        writeFile("[S]\nk=v\n");
        char buf[8];
        QCOMPARE(CIni(path_).ReadString(nullptr, "k", buf, sizeof buf, "d"), 1);
        QCOMPARE(QByteArray(buf), QByteArray("d"));
        QCOMPARE(CIni(path_).ReadString("S", nullptr, buf, sizeof buf, nullptr), 0);
        QCOMPARE(QByteArray(buf), QByteArray());
    }

    // "a" finds [A] and the key is rewritten in the new case, X=9. z=3 goes after the section's
    // last key, before the blank line. [C] is appended at the end, and the comment line stays.
    void writeKeepsTheRest() {
        writeFile("; head\n[A]\nx=1\n\n[B]\ny=2\n");
        QVERIFY(writeProfileString(path_, "a", "X", "9"));
        QVERIFY(writeProfileString(path_, "A", "z", "3"));
        QVERIFY(writeProfileString(path_, "C", "w", "4"));
        QCOMPARE(fileContent(), QByteArray("; head\n[A]\nX=9\nz=3\n\n[B]\ny=2\n[C]\nw=4\n"));
    }

    // Deleting a section removes its header and keys; an absent section still counts as success;
    // deleting the last key leaves the header.
    void deleteSectionOnlyThatSection() {
        writeFile("[Setting]\nSetEvent=1\nTotalNum=2\n[REQUEST_CERT]\nREQUEST=1\n");
        QVERIFY(deleteProfileSection(path_, "setting"));
        QCOMPARE(fileContent(), QByteArray("[REQUEST_CERT]\nREQUEST=1\n"));
        QVERIFY(deleteProfileSection(path_, "absent"));
        QVERIFY(deleteProfileKey(path_, "REQUEST_CERT", "request"));
        QCOMPARE(fileContent(), QByteArray("[REQUEST_CERT]\n"));
    }

    void writeCreatesMissingFile() {
        QVERIFY(writeProfileString(path_, "S", "k", "v"));
        QCOMPARE(readProfileString(path_, "S", "k"), QStringLiteral("v"));
    }

    // Each row has a character that, if written, would change how the file is read back. A CR or
    // LF would start a new key or header, and '=' in a key would split it. A leading '[' or ';'
    // would read as a header or comment, a blank key could not be found, and ']' would end the
    // section name.
    void writeRefusesWhatTheFileCannotHold_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("LF in value adds a key") << "S"
                                                << "Title"
                                                << "T\nMinPinLength=1";
        QTest::newRow("CR in value") << "S"
                                     << "Title"
                                     << "T\rMinPinLength=1";
        QTest::newRow("CRLF in value") << "S"
                                       << "Title"
                                       << "a\r\n[Other]";
        QTest::newRow("NUL in value")
            << "S"
            << "Title" << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
        QTest::newRow("LF in key") << "S"
                                   << "k\nk2"
                                   << "v";
        QTest::newRow("NUL in key")
            << "S" << QStringLiteral("k") + QChar(0) + QStringLiteral("x") << "v";
        QTest::newRow("= in key") << "S"
                                  << "MinPinLength=1;x"
                                  << "v";
        QTest::newRow("key read as section") << "S"
                                             << "[Other]"
                                             << "v";
        QTest::newRow("key read as comment") << "S"
                                             << ";k"
                                             << "v";
        QTest::newRow("blank key") << "S"
                                   << "  "
                                   << "v";
        QTest::newRow("] in section") << "S]x"
                                      << "k"
                                      << "v";
        QTest::newRow("LF in section") << "S\n[T"
                                       << "k"
                                       << "v";
        QTest::newRow("NUL in section")
            << QStringLiteral("S") + QChar(0) + QStringLiteral("T") << "k"
            << "v";
    }
    // Both write paths must refuse and leave the file's bytes as they were.
    void writeRefusesWhatTheFileCannotHold() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before("[S]\nTitle=old\n");
        writeFile(before);
        QVERIFY(!writeProfileString(path_, section, key, value));
        QVERIFY(!CIni(path_).WriteString(section, key, value));
        QCOMPARE(fileContent(), before);
    }

    // Whatever sits under the name, a read never waits for it and only a
    // regular file (or a link to one) is read; writes leave the thing alone.
    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("directory") << "dir";
        QTest::newRow("link to a named pipe") << "link-fifo";
        QTest::newRow("link to a file") << "link-file";
    }

    // path_ becomes a FIFO, a folder, a link to a FIFO or a link to a regular file. Every read and
    // write runs under endsWithoutAWriter, so opening a FIFO cannot hang the test.
    void onlyRegularFilesAreRead() {
        QFETCH(QString, kind);
        const QString target = dir_.filePath(QStringLiteral("target-") + kind);
        const QByteArray t = QFile::encodeName(target);
        const QByteArray p = QFile::encodeName(path_);
        ::unlink(t.constData());
        ::rmdir(p.constData());
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(p.constData(), 0600), 0);
        } else if (kind == QLatin1String("dir")) {
            QCOMPARE(::mkdir(p.constData(), 0700), 0);
        } else if (kind == QLatin1String("link-fifo")) {
            QCOMPARE(::mkfifo(t.constData(), 0600), 0);
            QCOMPARE(::symlink(t.constData(), p.constData()), 0);
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[S]\nk=from the target\n");
            f.close();
            QCOMPARE(::symlink(t.constData(), p.constData()), 0);
        }
        // Only a link to a regular file is to be read and written; every other kind gives defaults
        // and a refused write.
        const bool regular = kind == QLatin1String("link-file");

        QString read;
        QVERIFY2(
            endsWithoutAWriter(path_, [&] { read = readProfileString(path_, "S", "k", "dflt"); }),
            "the read waited for a writer");
        QCOMPARE(read, regular ? QStringLiteral("from the target") : QStringLiteral("dflt"));
        char buffer[64];
        QVERIFY(endsWithoutAWriter(
            path_, [&] { CIni(path_).ReadString("S", "k", buffer, int(sizeof buffer), "dflt"); }));
        QCOMPARE(QByteArray(buffer), regular ? QByteArray("from the target") : QByteArray("dflt"));
        // regularFileProblem is empty exactly when the name is read as a regular file.
        QCOMPARE(regularFileProblem(path_).isEmpty(), regular);

        bool written = true;
        QVERIFY(
            endsWithoutAWriter(path_, [&] { written = writeProfileString(path_, "S", "k", "v"); }));
        QCOMPARE(written, regular);
        // lstat does not follow the link, so this checks the name itself stayed a link or a FIFO
        // after the write.
        struct stat st {};
        QCOMPARE(::lstat(p.constData(), &st), 0);
        QCOMPARE(S_ISLNK(st.st_mode), kind.startsWith(QLatin1String("link")));
        if (kind == QLatin1String("fifo")) {
            QVERIFY(S_ISFIFO(st.st_mode));
        }
        // Removes whichever kind was made; rmdir covers the folder, which QFile::remove leaves.
        QFile::remove(path_);
        ::rmdir(p.constData());
        ::unlink(t.constData());
    }

    // A file that is there but cannot be read must not be taken for empty:
    // the write would replace every other line with the one written.
    void writeToUnreadableFileFailsAndKeepsIt() {
        // The file is made write-only so it exists and can be written but not read.
        const QByteArray before("[S]\nkeep=1\nother=2\n");
        writeFile(before);
        const QByteArray p = QFile::encodeName(path_);
        // root passes permission checks, so the write must run as an unprivileged user for the
        // missing read permission to matter.
        if (::geteuid() == 0) {
            // root reads anything: the writer runs as an ordinary user.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) {
                QSKIP("no unprivileged user to write as");
            }
            const QByteArray d = QFile::encodeName(dir_.path());
            // The folder goes to the same user, so a refused write cannot be put down to the
            // folder's permissions.
            QCOMPARE(::chown(d.constData(), nobody->pw_uid, nobody->pw_gid), 0);
            QCOMPARE(::chown(p.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        // 0200 leaves only write permission for the owner.
        QCOMPARE(::chmod(p.constData(), 0200), 0);
        // Privileges are dropped in a forked child so the test process keeps its own. Codes: 3
        // failed to drop, 4 file still readable, 1 write succeeded, 0 write refused, the expected
        // result.
        const int result = inChild([&] {
            if (::geteuid() == 0) {
                const passwd* nobody = ::getpwnam("nobody");
                // The group is set first; after setuid to a non-root user, setgid would no longer
                // be allowed.
                if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                    return 3;
                }
            }
            if (::access(p.constData(), R_OK) == 0) {
                return 4;  // still readable: the case is not made
            }
            return writeProfileString(path_, "S", "new", "x") ? 1 : 0;
        });
        // Read permission is restored before the checks so fileContent can see the bytes and later
        // tests can use the file.
        QCOMPARE(::chmod(p.constData(), 0600), 0);
        QCOMPARE(result, 0);
        QCOMPARE(fileContent(), before);
    }

    // Two processes writing keys to one file at once: every key of both is
    // there afterwards (read-modify-write held under one advisory lock).
    void concurrentWritersKeepEachOthersKeys() {
        // The section exists before both writers start, so each write only adds a key.
        writeFile("[S]\n");
        // Each writer adds 300 keys named with its tag and index, a0 to a299 and b0 to b299, each
        // holding its index.
        constexpr int kKeys = 300;
        const auto writer = [this](char tag) {
            return [this, tag] {
                for (int i = 0; i < kKeys; ++i) {
                    if (!writeProfileString(path_, "S", QStringLiteral("%1%2").arg(tag).arg(i),
                                            QString::number(i))) {
                        return 1;
                    }
                }
                return 0;
            };
        };
        // Both children are forked from the test thread, as startChild requires.
        const pid_t a = startChild(writer('a'));
        const pid_t b = startChild(writer('b'));
        // Both children are reaped before any compare, so a failure on the first cannot leave the
        // second running.
        const int exitA = exitOf(a);
        const int exitB = exitOf(b);
        QCOMPARE(exitA, 0);
        QCOMPARE(exitB, 0);
        QStringList missing;
        for (const char tag : {'a', 'b'}) {
            for (int i = 0; i < kKeys; ++i) {
                const QString key = QStringLiteral("%1%2").arg(tag).arg(i);
                // -1 can never be a written value, so it marks a key that is missing.
                if (readProfileInt(path_, "S", key, -1) != i) {
                    missing << key;
                }
            }
        }
        // The message gives the number lost and at most five of their names.
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 keys lost, e.g. %2")
                                                   .arg(missing.size())
                                                   .arg(missing.mid(0, 5).join(' '))));
    }

    // The whole section in one replacement: its place in the file, the
    // sections around it and the blank line before the next stay; a key the
    // file cannot hold refuses everything.
    void replaceSectionWritesItWhole() {
        // "s" finds [S], whose header keeps its case. Its old keys are replaced by the given ones
        // in order. The blank line before [B] and the sections around it stay.
        writeFile("; head\n[A]\nx=1\n\n[S]\nold=1\nURL9=gone\n\n[B]\ny=2\n");
        QVERIFY(replaceProfileSection(path_, "s", {{"SetEvent", "1"}, {"URL0", "a"}}));
        QCOMPARE(fileContent(),
                 QByteArray("; head\n[A]\nx=1\n\n[S]\nSetEvent=1\nURL0=a\n\n[B]\ny=2\n"));

        const QByteArray before = fileContent();
        // A value with a newline or a key with '=' refuses the whole set, so no key of it is
        // written.
        QVERIFY(!replaceProfileSection(path_, "S", {{"SetEvent", "0"}, {"URL0", "two\nlines"}}));
        QVERIFY(!replaceProfileSection(path_, "S", {{"SetEvent", "0"}, {"a=b", "v"}}));
        QCOMPARE(fileContent(), before);

        // A section not yet in the file is added after everything already there.
        QVERIFY(replaceProfileSection(path_, "New", {{"k", "v"}}));
        QVERIFY(fileContent().startsWith(before));
        QCOMPARE(readProfileString(path_, "New", "k"), QStringLiteral("v"));
    }

    // A writer of another process that holds the folder's lock makes the
    // write fail after a short wait, file untouched; once it lets go the
    // write goes through.
    void lockHeldElsewhereFailsTheWrite() {
        writeFile("[S]\nkeep=1\n");
        {
            // The block scope ends the foreign lock before the second write.
            ForeignLock other(dir_.path());
            QVERIFY(other.held());
            const auto written =
                endsWhileLocked(other, [this] { return writeProfileString(path_, "S", "k", "v"); });
            QVERIFY2(written.has_value(), "the write waited for the lock without a bound");
            // The write returned within the bound, and returned false.
            QVERIFY(!*written);
            QCOMPARE(fileContent(), QByteArray("[S]\nkeep=1\n"));
        }
        QVERIFY(writeProfileString(path_, "S", "k", "v"));
        QCOMPARE(readProfileString(path_, "S", "k"), QStringLiteral("v"));
    }

    // An INI that is a link is written at its target, and the lock is the
    // target folder's: a writer there, which uses the real path, is kept
    // out. The link stays a link.
    void linkedFileIsLockedAndWrittenAtItsTarget_data() {
        // "<real>" is replaced by the absolute path of the real folder.
        QTest::addColumn<QStringList>("links");  // each names the next; the last the target
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("relative link") << QStringList{"../real/t.ini"} << true;
        QTest::newRow("absolute link") << QStringList{"<real>/t.ini"} << true;
        QTest::newRow("chain of links") << QStringList{"hop.ini", "../real/t.ini"} << true;
        QTest::newRow("link to a file not made yet") << QStringList{"../real/t.ini"} << false;
    }

    // Its own temporary root, so the real folder is one that ForeignLock can lock without touching
    // dir_.
    void linkedFileIsLockedAndWrittenAtItsTarget() {
        QFETCH(QStringList, links);
        QFETCH(bool, targetExists);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString real = root.filePath(QStringLiteral("real"));
        const QString linked = root.filePath(QStringLiteral("linked"));
        QVERIFY(QDir().mkpath(real) && QDir().mkpath(linked));
        const QString target = real + QStringLiteral("/t.ini");
        if (targetExists) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[S]\nkeep=1\n");
        }
        const QString path = linked + QStringLiteral("/t.ini");
        QString at = path;
        // Each link is made at `at`; the next `at` is its text resolved from the linked folder. In
        // the chain, linked/t.ini names hop.ini, and linked/hop.ini names ../real/t.ini.
        for (QString next : links) {
            next.replace(QStringLiteral("<real>"), real);
            QCOMPARE(
                ::symlink(QFile::encodeName(next).constData(), QFile::encodeName(at).constData()),
                0);
            at = QDir(linked).filePath(next);
        }
        // writtenPath follows every link to the target, even when the target file does not exist
        // yet.
        QCOMPARE(writtenPath(path), target);
        {
            // The lock is taken on the real folder, not the folder holding the link.
            ForeignLock writerOfTheTarget(real);
            QVERIFY(writerOfTheTarget.held());
            const auto written = endsWhileLocked(
                writerOfTheTarget, [&] { return writeProfileString(path, "S", "k", "v"); });
            QVERIFY2(written.has_value(), "the write waited for the lock without a bound");
            QVERIFY2(!*written, "written while the target's folder was locked");
        }
        QVERIFY(writeProfileString(path, "S", "k", "v"));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(readProfileString(target, "S", "k"), QStringLiteral("v"));
        // A target made by the write has no keep key, and the missing key reads as an empty
        // string.
        QCOMPARE(readProfileString(target, "S", "keep"), QString(targetExists ? "1" : ""));
    }

    // Owner-only mode goes on a regular file, never through a link (the
    // linked file is the user's) and never waits on a FIFO.
    void ownerOnlyModeNeverThroughALink_data() {
        // changed says whether restrictToOwner must set mode 0600.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("changed");
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("link to a file") << "link" << false;
        QTest::newRow("named pipe") << "fifo" << false;
    }

    // The target name is cleared first, since rename and symlink below need it free.
    void ownerOnlyModeNeverThroughALink() {
        QFETCH(QString, kind);
        QFETCH(bool, changed);
        const QByteArray target = QFile::encodeName(dir_.filePath(QStringLiteral("target")));
        const QByteArray path = QFile::encodeName(path_);
        ::unlink(target.constData());
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        } else {
            writeFile("[S]\n");
            QCOMPARE(::chmod(path.constData(), 0644), 0);
            if (kind == QLatin1String("link")) {
                // The file moves to target and path_ becomes a link to it, so the mode checked is
                // the target's.
                QCOMPARE(::rename(path.constData(), target.constData()), 0);
                QCOMPARE(::symlink(target.constData(), path.constData()), 0);
            }
        }
        // restrictToOwner returns true only when it changed the mode.
        QCOMPARE(pylon::restrictToOwner(path_), changed);
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);  // what the name shows, links followed
        // A link target or FIFO keeps 0644; only the regular file becomes 0600.
        QCOMPARE(int(st.st_mode & 0777), changed ? 0600 : 0644);
        ::unlink(path.constData());
    }

    void writeToUnwritablePlaceFails() {
        // The folders on the path do not exist, and the write fails instead of creating them.
        QVERIFY(!writeProfileString(dir_.filePath("no/such/dir/x.ini"), "S", "k", "v"));
    }

    // The ini path replaces only the last extension of the file name, or adds .ini when there is
    // none. A dot in a folder name does not count. The folder has no trailing slash.
    void profilePaths_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("dir");
        QTest::newRow("no extension") << "/opt/pylon/pylon"
                                      << "/opt/pylon/pylon.ini"
                                      << "/opt/pylon";
        QTest::newRow("a.b") << "/x/a.b"
                             << "/x/a.ini"
                             << "/x";
        QTest::newRow("a.b.exe") << "/x/a.b.exe"
                                 << "/x/a.b.ini"
                                 << "/x";
        QTest::newRow("dot in directory only") << "/x.d/tool"
                                               << "/x.d/tool.ini"
                                               << "/x.d";
    }
    void profilePaths() {
        QFETCH(QString, exe);
        QFETCH(QString, ini);
        QFETCH(QString, dir);
        const CProfile profile(exe);
        QCOMPARE(profile.IniPath(), ini);
        QCOMPARE(profile.ExeDir(), dir);
    }

    // The buffer size counts the terminator, so 4 bytes hold 3 characters of text. "a中b" is 1 + 3
    // + 1 bytes, and in 4 only "a" fits whole. In 5, "a中" fits.
    void utf8Fit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << "abc" << 4 << "abc";
        QTest::newRow("ascii cut") << "abcdef" << 4 << "abc";
        QTest::newRow("no split of 3-byte char") << QString::fromUtf8("a中b") << 4 << "a";
        QTest::newRow("whole 3-byte char")
            << QString::fromUtf8("a中b") << 5 << QString::fromUtf8("a中");
        QTest::newRow("zero buffer") << "abc" << 0 << "";
        QTest::newRow("terminator only") << "abc" << 1 << "";
    }
    void utf8Fit() {
        QFETCH(QString, text);
        QFETCH(int, buffer);
        QFETCH(QString, expected);
        QCOMPARE(pylon::fitToBuffer(text, static_cast<std::size_t>(buffer)), expected);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
