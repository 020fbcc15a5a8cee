/*
 * Tests the pylon URL-list functions on a file in a temporary directory; init removes that file
 * before each test. Reads take URL entries from the [Setting] section by index below TotalNum, and
 * flags and the request address from their own sections. Several tests plant raw bytes with
 * writeFile to cover files the save function would never produce. Others save through SaveUrlList
 * and read back or inspect the bytes, including saves that are refused, fail, or are killed
 * partway through.
 */
#include "browser/urlset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds count distinct URLs marked by tag, so lists built with different tags never compare
// equal.
QStringList listOf(char tag, int count) {
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        entries << QStringLiteral("https://bank.example.invalid/%1/%2").arg(tag).arg(i);
    }
    return entries;
}

}  // namespace

// The URL list file read and written as the tool and the web page use it.
class TestUrlList : public QObject {
    Q_OBJECT
private:
    // One temporary directory serves every test; it is removed together with the test object.
    QTemporaryDir dir_;
    QString path_;

    // Writes the content byte for byte, replacing any earlier file.
    void writeFile(const QByteArray& content) {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Gives an empty array when the file cannot be opened.
    QByteArray fileContent() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(QStringLiteral("URLSet.ini"));
        QFile::remove(path_);
    }

    // Entries come back in index order, not file order. Empty values and keys outside
    // 0..TotalNum-1 are skipped, and a missing or negative TotalNum yields no entries. The huge
    // and sparse row expects "a" and "z" even though only indices 0 and 2000000000 exist.
    void readsEntriesInIndexOrder_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty entry skipped")
            << QByteArray("[Setting]\nTotalNum=3\nURL2=c.example\nURL0=a.example\nURL1=\n")
            << QStringList{"a.example", "c.example"};
        QTest::newRow("only below TotalNum")
            << QByteArray("[Setting]\nTotalNum=2\nURL0=a\nURL1=b\nURL2=c\n")
            << QStringList{"a", "b"};
        QTest::newRow("no TotalNum") << QByteArray("[Setting]\nURL0=a\n") << QStringList{};
        QTest::newRow("negative TotalNum")
            << QByteArray("[Setting]\nTotalNum=-5\nURL0=a\n") << QStringList{};
        QTest::newRow("huge TotalNum, sparse keys")
            << QByteArray("[Setting]\nTotalNum=2147483647\nURL0=a\nURL2000000000=z\n")
            << QStringList{"a", "z"};
        QTest::newRow("overflowing TotalNum")
            << QByteArray("[Setting]\nTotalNum=99999999999999\nURL1=b\n") << QStringList{"b"};
        // "URL01" is not read as index 1; only "URL1" is.
        QTest::newRow("key with a leading zero is another key")
            << QByteArray("[Setting]\nTotalNum=3\nURL01=x\nURL1=b\n") << QStringList{"b"};
        QTest::newRow("keys of another section")
            << QByteArray("[Other]\nURL0=x\n[Setting]\nTotalNum=1\n") << QStringList{};
        // Quotes around a value are removed, but spaces, non-ASCII text and a leading dash come
        // back as written.
        QTest::newRow("quotes, spaces, non-ASCII, leading dash")
            << QByteArray(
                   "[Setting]\nTotalNum=4\nURL0=\"quoted\"\nURL1=a b\nURL2=\xe7\xbd\x91"
                   "\xe9\x93\xb6.cn\nURL3=--user-data-dir=/tmp\n")
            << QStringList{"quoted", "a b", QString::fromUtf8("\xe7\xbd\x91\xe9\x93\xb6.cn"),
                           "--user-data-dir=/tmp"};
        // The explicit length of 20 keeps the leading NUL byte in the array.
        QTest::newRow("garbled") << QByteArray("\x00\xff[Setting\nTotalNum\n=\n\x01URL0", 20)
                                 << QStringList{};
    }
    void readsEntriesInIndexOrder() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeFile(content);
        QCOMPARE(pylon::ReadUrlList(path_), expected);
    }

    void missingFileIsEmptyWithEveryFlagOff() {
        QCOMPARE(pylon::ReadUrlList(path_), QStringList{});
        QCOMPARE(pylon::ReadSetEvent(path_), 0);
        QCOMPARE(pylon::ReadIeClosedPrompt(path_), 0);
        QCOMPARE(pylon::ReadRequestAddress(path_), QString());
        QCOMPARE(pylon::UrlListContains(path_, "https://bank.example/"), 0);
    }

    // The 1500-byte entry is cut to 1023 bytes. The address is 1022 bytes followed by a two-byte
    // character, which would make 1024, so the whole character is dropped and 1022 bytes remain.
    void longEntriesAreCutTo1023Bytes() {
        writeFile("[Setting]\nTotalNum=1\nURL0=" + QByteArray(1500, 'x') +
                  "\n[REQUEST_CERT]\nREQUEST_ADDR=" + QByteArray(1022, 'y') + "\xc3\xa9\n");
        QCOMPARE(pylon::ReadUrlList(path_), QStringList{QString(1023, 'x')});
        // A cut never splits a character.
        QCOMPARE(pylon::ReadRequestAddress(path_), QString(1022, 'y'));
    }

    // SetEvent counts as on for any nonzero value, while Prompt is on only when greater than 0.
    // Text that is not a number reads as 0 for both.
    void flagsCountAsTheirOwnRule_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("setEventOn");
        QTest::addColumn<int>("prompt");
        QTest::newRow("1") << QByteArray("1") << true << 1;
        QTest::newRow("0") << QByteArray("0") << false << 0;
        QTest::newRow("-1 is nonzero, not greater than 0") << QByteArray("-1") << true << 0;
        QTest::newRow("text") << QByteArray("yes") << false << 0;
    }
    void flagsCountAsTheirOwnRule() {
        QFETCH(QByteArray, value);
        QFETCH(bool, setEventOn);
        QFETCH(int, prompt);
        writeFile("[Setting]\nSetEvent=" + value + "\n[IECLOSED_PROMPT]\nPrompt=" + value + "\n");
        QCOMPARE(pylon::ReadSetEvent(path_) != 0, setEventOn);
        QCOMPARE(pylon::ReadIeClosedPrompt(path_), prompt);
    }

    // A location matches when any entry occurs inside it, ignoring case, including non-ASCII
    // letters. An entry longer than the location cannot match.
    void containmentIgnoresCase_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("contains");
        QTest::newRow("same case")
            << QStringList{"bank.example"} << "https://bank.example/login" << true;
        QTest::newRow("other case")
            << QStringList{"Bank.EXAMPLE/Login"} << "https://bank.example/login?x=1" << true;
        QTest::newRow("second entry")
            << QStringList{"nothing", "LOGIN"} << "https://bank.example/login" << true;
        QTest::newRow("not contained")
            << QStringList{"bank.example/admin"} << "https://bank.example/login" << false;
        QTest::newRow("location shorter") << QStringList{"https://bank.example/login/more"}
                                          << "https://bank.example/login" << false;
        QTest::newRow("empty list") << QStringList{} << "https://bank.example/" << false;
        QTest::newRow("non-ASCII") << QStringList{QString::fromUtf8("\xc3\x89")}
                                   << QString::fromUtf8("https://x/\xc3\xa9t\xc3\xa9") << true;
    }
    void containmentIgnoresCase() {
        QFETCH(QStringList, entries);
        QFETCH(QString, location);
        QFETCH(bool, contains);
        QVERIFY(pylon::SaveUrlList(path_, 1, entries));
        QCOMPARE(pylon::UrlListContains(path_, location), contains ? 1 : 0);
    }

    // The save rewrites [Setting] as SetEvent, TotalNum, then URL0, URL1 and so on in order. It
    // drops keys it does not write, such as Extra and the stale URL2, and keeps other sections.
    void saveReplacesTheSectionAndKeepsTheRest() {
        writeFile("[REQUEST_CERT]\nREQUEST=1\n[Setting]\nTotalNum=3\nURL2=old\nExtra=1\n");
        QVERIFY(pylon::SaveUrlList(path_, 1, {"A", "b"}));
        QCOMPARE(pylon::ReadSetEvent(path_), 1);
        QCOMPARE(pylon::ReadUrlList(path_), (QStringList{"A", "b"}));
        const QByteArray content = fileContent();
        QVERIFY(content.contains("REQUEST=1"));
        QVERIFY(!content.contains("Extra"));
        QVERIFY(!content.contains("old"));
        QVERIFY(content.indexOf("SetEvent") < content.indexOf("TotalNum"));
        QVERIFY(content.indexOf("TotalNum") < content.indexOf("URL0=A"));
        QVERIFY(content.indexOf("URL0=A") < content.indexOf("URL1=b"));

        // An empty list leaves "SetEvent" alone in the section.
        QVERIFY(pylon::SaveUrlList(path_, 0, {}));
        QCOMPARE(pylon::ReadSetEvent(path_), 0);
        QVERIFY(!fileContent().contains("TotalNum"));
        QVERIFY(!fileContent().contains("URL0"));
        QVERIFY(fileContent().contains("SetEvent=0"));
    }

    // An entry the file cannot hold refuses the whole save before anything
    // is written: the previous file stays byte for byte.
    void refusedSaveKeepsThePreviousFile() {
        QVERIFY(pylon::SaveUrlList(path_, 1, {"a", "b", "c"}));
        const QByteArray before = fileContent();
        // The middle entry holds a line break.
        QVERIFY(!pylon::SaveUrlList(path_, 0, {"x", "line\nbreak", "z"}));
        QCOMPARE(fileContent(), before);
        QCOMPARE(pylon::ReadUrlList(path_), (QStringList{"a", "b", "c"}));
    }

    // A save killed at any moment leaves the old list or the new one, whole.
    void killedSaveLeavesOldOrNew() {
        // Lists of 300 entries make each save long enough for the kill to land partway through it.
        const QStringList a = listOf('a', 300);
        const QStringList b = listOf('b', 300);
        QVERIFY(pylon::SaveUrlList(path_, 1, a));
        // Different delays spread the kill over different points of the child's loop of saves.
        for (const int delayMs : {2, 5, 10, 20, 40, 80, 150}) {
            const pid_t pid = ::fork();
            // The child never returns; it alternates saves of b and a until the parent kills it.
            if (pid == 0) {
                // Saves back and forth until killed.
                for (int i = 0;; ++i) {
                    (void)pylon::SaveUrlList(path_, 1, (i % 2) ? a : b);
                }
            }
            QTest::qSleep(delayMs);
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            const QStringList list = pylon::ReadUrlList(path_);
            QVERIFY2(list == a || list == b,
                     qPrintable(QStringLiteral("after %1 ms: %2 entries, first %3")
                                    .arg(delayMs)
                                    .arg(list.size())
                                    .arg(list.value(0))));
        }
    }

    // A named pipe under the name reads as an empty list at once.
    void namedPipeReadsAsEmpty() {
        // A named pipe would make a plain blocking open wait for a writer. Reads must still return
        // an empty list at once, and a save there must fail.
        QCOMPARE(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
        QVERIFY(pylon::ReadUrlList(path_).isEmpty());
        QCOMPARE(pylon::ReadSetEvent(path_), 0);
        QVERIFY(!pylon::SaveUrlList(path_, 1, {"a"}));
        QFile::remove(path_);
    }

    void saveFailureIsReported() {
        // The parent directory does not exist, so the save must fail.
        const QString blocked = dir_.filePath(QStringLiteral("no-such-dir/URLSet.ini"));
        QVERIFY(!pylon::SaveUrlList(blocked, 1, {"a"}));
        // A directory where the file should be cannot be replaced either.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("asdir/URLSet.ini")));
        QVERIFY(!pylon::SaveUrlList(dir_.filePath(QStringLiteral("asdir/URLSet.ini")), 1, {"a"}));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestUrlList)
#include "tst_urllist.moc"
