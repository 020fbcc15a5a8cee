/*
 * Tests two text helpers. The first is pylon::compose, which fills a printf-style format from a
 * list of string pieces inside a byte budget. The second is a TextSource lookup, bound through an
 * ini file, that is cut to a caller's buffer. The compose cases are table-driven: compose_data
 * lists format, pieces, buffer size and expected text, and compose runs each row.
 */
#include "ini/privateprofile.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"

#include <QTemporaryDir>
#include <QTest>

class TestTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compose_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<QString>("expected");
        // Every conversion takes the next piece as text, so %d here takes the piece "512" rather
        // than a number.
        QTest::newRow("three pieces") << "%s %s %s" << QStringList{"a", "b", "c"} << 128 << "a b c";
        QTest::newRow("number then text")
            << "%d %s" << QStringList{"512", "bytes"} << 256 << "512 bytes";
        QTest::newRow("no separator")
            << "%s%s" << QStringList{"Quillon", " 3000"} << 256 << "Quillon 3000";
        // A piece is copied as-is and is never scanned as a format, so conversions inside it come
        // out unchanged.
        QTest::newRow("piece with conversions stays literal")
            << "%s %s" << QStringList{"%s%n%d", "x"} << 256 << "%s%n%d x";
        QTest::newRow("percent escape") << "%s%%" << QStringList{"50"} << 256 << "50%";
        // A conversion with no piece left for it contributes an empty string, and the text before
        // it is still written.
        QTest::newRow("missing piece gives nothing") << "%s %s" << QStringList{"a"} << 256 << "a ";
        QTest::newRow("menu label") << "%s %s %s(&O)" << QStringList{"Open", "Key", "Manager"}
                                    << 256 << "Open Key Manager(&O)";
        // The buffer counts the terminator, so 8 bytes leave room for 7 characters and "abcdef gh"
        // stops at "abcdef ".
        QTest::newRow("cut at buffer") << "%s %s" << QStringList{"abcdef", "gh"} << 8 << "abcdef ";
        // Each of these characters takes three bytes in UTF-8, so 7 usable bytes hold two whole
        // characters (6 bytes) and the third is dropped rather than split.
        QTest::newRow("cut keeps characters whole")
            << "%s" << QStringList{QString::fromUtf8("中文字")} << 8 << QString::fromUtf8("中文");
    }
    void compose() {
        QFETCH(QString, format);
        QFETCH(QStringList, pieces);
        QFETCH(int, buffer);
        QFETCH(QString, expected);
        // The format is passed as a C string, so the test formats, which are all ASCII, go through
        // Latin-1.
        const QByteArray fmt = format.toLatin1();
        QCOMPARE(pylon::compose(fmt.constData(), pieces, static_cast<std::size_t>(buffer)),
                 expected);
    }

    void lookupIsCutToItsBuffer() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("pylon.ini");
        // The Module section names the two libraries that TokenBinding::bind loads from this ini
        // file in the temporary directory.
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "Rel",
                                               PYLON_BIN_DIR "/fakelibs/libpylon_fakecmd.so"));
        QVERIFY(pylon::ini::writeProfileString(ini, "Module", "QLC",
                                               PYLON_BIN_DIR "/fakelibs/libpylon_fakedev.so"));
        TokenBinding b;
        b.bind(ini, dir.path());
        const pylon::TextSource texts(b);
        // The stand-in library answers every lookup with the key itself.
        QCOMPARE(texts.text("S", "IDS_LONG_KEY_NAME"), QStringLiteral("IDS_LONG_KEY_NAME"));
        // A size of 8 includes the terminator, which leaves the first 7 characters of the key.
        QCOMPARE(texts.text("S", "IDS_LONG_KEY_NAME", 8), QStringLiteral("IDS_LON"));
    }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
