#include "ini/cini.h"
#include "ini/cprofile.h"
#include "ini/privateprofile.h"
#include "ini/utf8cut.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace pylon::ini;

class TestIni : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;

    void writeFile(const QByteArray& content) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray fileContent() const {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(QStringLiteral("t.ini"));
        QFile::remove(path_);
    }

    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray basic = "[Module]\nRel=a.so\nQLC = b.so \n";
        QTest::newRow("plain") << basic << "Module"
                               << "Rel"
                               << "a.so";
        QTest::newRow("blanks trimmed") << basic << "Module"
                                        << "QLC"
                                        << "b.so";
        QTest::newRow("section case") << basic << "mODULE"
                                      << "rel"
                                      << "a.so";
        QTest::newRow("missing key") << basic << "Module"
                                     << "Other"
                                     << "dflt";
        QTest::newRow("missing section") << basic << "Else"
                                         << "Rel"
                                         << "dflt";
        QTest::newRow("first section wins") << QByteArray("[S]\nk=1\n[S]\nk=2\n") << "S"
                                            << "k"
                                            << "1";
        QTest::newRow("first key wins") << QByteArray("[S]\nk=1\nK=2\n") << "S"
                                        << "k"
                                        << "1";
        QTest::newRow("comment skipped") << QByteArray("[S]\n;k=1\nk=2\n") << "S"
                                         << "k"
                                         << "2";
        QTest::newRow("inline semicolon kept") << QByteArray("[S]\nk=a;b\n") << "S"
                                               << "k"
                                               << "a;b";
        QTest::newRow("quotes stripped") << QByteArray("[S]\nk=\" x \"\n") << "S"
                                         << "k"
                                         << " x ";
        QTest::newRow("crlf") << QByteArray("[S]\r\nk=v\r\n") << "S"
                              << "k"
                              << "v";
        QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << "S"
                                     << "k"
                                     << "";
        QTest::newRow("key of next section not seen") << QByteArray("[A]\n[B]\nk=1\n") << "A"
                                                      << "k"
                                                      << "dflt";
        QTest::newRow("garbage lines") << QByteArray("\x01\x02 junk\n[S\nk=v\n") << "S"
                                       << "k"
                                       << "v";
        QTest::newRow("utf8 value") << QByteArray("[S]\nk=\xE4\xB8\xAD\xE6\x96\x87\n") << "S"
                                    << "k" << QString::fromUtf8("中文");
    }
    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(content);
        QCOMPARE(readProfileString(path_, section, key, QStringLiteral("dflt")), expected);
    }

    void missingFileGivesDefaults() {
        QCOMPARE(readProfileString(path_, "S", "k", "d"), QStringLiteral("d"));
        QCOMPARE(readProfileInt(path_, "S", "k", 7), 7);
        CIni ini(path_);
        char buf[16];
        QCOMPARE(ini.ReadString("S", "k", buf, sizeof buf, "def"), 3);
        QCOMPARE(QByteArray(buf), QByteArray("def"));
    }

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
        QCOMPARE(readProfileInt(path_, "setting", "SETEVENT", 99), expected);
    }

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
        QByteArray buf(length + 1, '\0');
        QCOMPARE(CIni(path_).ReadString("S", "k", buf.data(), buf.size(), ""), length);
        QCOMPARE(QByteArray(buf.constData()), value);
    }

    void smallBufferCutsOnCharacterBoundary() {
        // Four 3-byte characters into 8 bytes: two whole characters fit.
        writeFile("[S]\nk=\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\n");
        char buf[8];
        std::memset(buf, 'z', sizeof buf);
        QCOMPARE(CIni(path_).ReadString("S", "k", buf, sizeof buf, ""), 8);
        QCOMPARE(std::strlen(buf), std::size_t(6));
    }

    void noSectionOrKeyGivesDefault() {
        writeFile("[S]\nk=v\n");
        char buf[8];
        QCOMPARE(CIni(path_).ReadString(nullptr, "k", buf, sizeof buf, "d"), 1);
        QCOMPARE(QByteArray(buf), QByteArray("d"));
        QCOMPARE(CIni(path_).ReadString("S", nullptr, buf, sizeof buf, nullptr), 0);
        QCOMPARE(QByteArray(buf), QByteArray());
    }

    void writeKeepsTheRest() {
        writeFile("; head\n[A]\nx=1\n\n[B]\ny=2\n");
        QVERIFY(writeProfileString(path_, "a", "X", "9"));
        QVERIFY(writeProfileString(path_, "A", "z", "3"));
        QVERIFY(writeProfileString(path_, "C", "w", "4"));
        QCOMPARE(fileContent(), QByteArray("; head\n[A]\nX=9\nz=3\n\n[B]\ny=2\n[C]\nw=4\n"));
    }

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

    void writeToUnwritablePlaceFails() {
        QVERIFY(!writeProfileString(dir_.filePath("no/such/dir/x.ini"), "S", "k", "v"));
    }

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

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
