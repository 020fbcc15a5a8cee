/*
 * Tests how TokenBinding loads its two libraries and how it reports what failed. It takes them
 * from the Module section's Rel and QLC keys of an ini file, or from default names beside the
 * program. Each test writes an ini into a temporary directory that init empties beforehand, binds,
 * and then checks the loaded state, file names, missing entry points and the results of calls made
 * through the binding. The last test also loads the kFakeCmd library directly to steer its
 * language item and count its set calls.
 */
#include "app/languagealignment.h"
#include "ini/privateprofile.h"
#include "token/tokenbinding.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/stat.h>

namespace {

const QString kFakeDir = QStringLiteral(PYLON_BIN_DIR "/fakelibs");
const QString kFakeCmd = kFakeDir + QStringLiteral("/libpylon_fakecmd.so");
const QString kFakeDev = kFakeDir + QStringLiteral("/libpylon_fakedev.so");
// A complete pair: the virtual backend.
const QString kSimRel = QStringLiteral(PYLON_BIN_DIR "/libtokensim-rel.so");
// kSimRel and kSimQlc form a pair that loads with no problem line, the baseline of the problems
// table.
const QString kSimQlc = QStringLiteral(PYLON_BIN_DIR "/libtokensim-qlc.so");

}  // namespace

// Binding against small stand-in libraries: one lacks QLDisconnectDev, the
// other has only titles and language calls.
class TestBinding : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // Removing the ini first keeps keys from an earlier call out of the new file; a failed write
    // only warns, so the later checks fail instead.
    QString iniWith(const QString& rel, const QString& qlc) {
        const QString ini = dir_.filePath(QStringLiteral("pylon.ini"));
        QFile::remove(ini);
        if (!pylon::ini::writeProfileString(ini, "Module", "Rel", rel) ||
            !pylon::ini::writeProfileString(ini, "Module", "QLC", qlc)) {
            qWarning("cannot write %s", qPrintable(ini));
        }
        return ini;
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so files and the FIFO from one case
    // never reach the next.
    void init() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void noIniLoadsDefaultNamesFromExeDir() {
        // Under the default names, QLibrary adds "lib" and ".so" itself.
        QVERIFY(QFile::copy(kFakeCmd, dir_.filePath("libZRGeneralCSP.so")));
        QVERIFY(QFile::copy(kFakeDev, dir_.filePath("libVEVivuvid.so")));
        TokenBinding b;
        // The ini path names no file, so the default library names apply, searched in the
        // directory given as the second argument.
        b.bind(dir_.filePath("missing.ini"), dir_.path());
        QCOMPARE(b.command().requested, QStringLiteral("ZRGeneralCSP"));
        QCOMPARE(b.device().requested, QStringLiteral("VEVivuvid"));
        QVERIFY2(b.isCommandLoaded(), qPrintable(b.command().error));
        QVERIFY2(b.isDeviceLoaded(), qPrintable(b.device().error));
        char title[PYLON_TITLE_LEN] = {};
        QCOMPARE(b.QRGetUserTitle(title), PY_OK);
        // The title comes from the copied library, so calls reach the file found under the default
        // name.
        QCOMPARE(QByteArray(title), QByteArray("Fake Title"));
    }

    void fullPathInIni() {
        TokenBinding b;
        b.bind(iniWith(kFakeCmd, kFakeDev), dir_.path());
        QVERIFY(b.isCommandLoaded());
        QVERIFY(b.isDeviceLoaded());
        // An absolute path from the ini is kept unchanged as the loaded file.
        QCOMPARE(b.command().file, kFakeCmd);
    }

    void relativePathResolvesAgainstExeDirNotWorkingDir() {
        QDir(dir_.path()).mkpath("libs");
        QVERIFY(QFile::copy(kFakeCmd, dir_.filePath("libs/cmd.so")));
        QVERIFY(QFile::copy(kFakeDev, dir_.filePath("libs/dev.so")));
        // A working directory that also holds "libs/" must not be used.
        QTemporaryDir decoy;
        QDir(decoy.path()).mkpath("libs");
        const QString old = QDir::currentPath();
        // The working directory is switched only for bind and restored before any check, so a
        // failing check cannot leave later tests in the decoy.
        QDir::setCurrent(decoy.path());
        TokenBinding b;
        b.bind(iniWith("libs/cmd.so", "libs/dev.so"), dir_.path());
        QDir::setCurrent(old);
        QVERIFY(b.isCommandLoaded());
        QCOMPARE(b.command().file, dir_.filePath("libs/cmd.so"));
        QCOMPARE(b.device().file, dir_.filePath("libs/dev.so"));
    }

    void missingLibraryFailsCallsSafely() {
        TokenBinding b;
        b.bind(iniWith("nothere.so", "alsonothere.so"), dir_.path());
        QVERIFY(!b.isCommandLoaded());
        QVERIFY(!b.isDeviceLoaded());
        QVERIFY(!b.command().error.isEmpty());
        QVERIFY(b.command().file.endsWith("nothere.so"));
        uint32_t state = 7;
        // Unresolved calls return PY_ERR_NOT_RESOLVED and leave their outputs as they were; here
        // state stays 7.
        QCOMPARE(b.QLGetDevState("r", &state), PY_ERR_NOT_RESOLVED);
        QCOMPARE(state, 7u);
        // Configuration queries still fill their documented defaults.
        int32_t mn = 0, mx = 0;
        b.QRGetPinLen(&mn, &mx);
        QCOMPARE(mn, 6);
        QCOMPARE(mx, 16);
        QCOMPARE(QByteArray(b.LngLoadString("S", "K")), QByteArray());
    }

    void fileThatIsNotALibrary() {
        QFile junk(dir_.filePath("libjunk.so"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not an ELF file");
        junk.close();
        TokenBinding b;
        // A junk command library must not stop the device library from loading.
        b.bind(iniWith("libjunk.so", kFakeDev), dir_.path());
        QVERIFY(!b.isCommandLoaded());
        QVERIFY(!b.command().error.isEmpty());
        QVERIFY(b.isDeviceLoaded());
    }

    void missingEntryPointFailsOnlyItsCalls() {
        TokenBinding b;
        b.bind(iniWith(kFakeCmd, kFakeDev), dir_.path());
        const QStringList missing = b.missingEntryPoints();
        QVERIFY(missing.contains("QLDisconnectDev"));
        QVERIFY(!missing.contains("QLConnectDev"));
        QVERIFY(missing.contains("QC_GetHWApp"));
        // Resolved-only names never count as missing.
        QVERIFY(!missing.contains("QC_FormatHW"));
        QCOMPARE(b.device().missing, QStringList{"QLDisconnectDev"});
        QVERIFY(b.command().missing.contains("PYCreateCachedPin"));
        QVERIFY(!b.command().missing.contains("QRGetUserTitle"));
        QVERIFY(!b.command().missing.contains("PinCode"));
        PYHANDLE h = 0;
        // QLConnectDev resolves even though its partner is missing, and its handle comes back as
        // 1.
        QCOMPARE(b.QLConnectDev("Fake Reader", &h), PY_OK);
        QCOMPARE(h, PYHANDLE(1));
        QCOMPARE(b.QLDisconnectDev(h), PY_ERR_NOT_RESOLVED);
        uint32_t flags = 0;
        QCOMPARE(b.QC_GetHWApp(0, "Fake Reader", &flags), PY_ERR_NOT_RESOLVED);
        uint32_t length = 0, count = 0;
        // Calls of the same library that did resolve still work.
        QCOMPARE(b.QLListReaders(nullptr, &length, &count), PY_OK);
        QCOMPARE(count, 1u);
    }

    // Every way a configured library cannot serve: one line per library,
    // naming it as written, with a plain reason; a cut name is never loaded.
    void problemsNameTheLibraryAndTheReason_data() {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("qlc");
        QTest::addColumn<QStringList>("said");     // all in the one problem line
        QTest::addColumn<QStringList>("notSaid");  // none of these
        QTest::newRow("complete pair") << kSimRel << kSimQlc << QStringList{} << QStringList{};
        QTest::newRow("missing path, no loader guesses")
            << kSimRel << "/nonexistent/libnothing.so"
            << QStringList{"/nonexistent/libnothing.so: no such file"}
            << QStringList{"liblibnothing", "haswell", "Cannot load"};
        QTest::newRow("bare name found nowhere")
            << kSimRel << "libnowhere-device.so"
            << QStringList{"libnowhere-device.so: not found beside the program"}
            << QStringList{"Cannot load"};
        QTest::newRow("directory")
            << kSimRel << kFakeDir << QStringList{kFakeDir + ": this is a directory"}
            << QStringList{};
        QTest::newRow("named pipe")
            << kSimRel << "FIFO" << QStringList{"FIFO: this is a named pipe"} << QStringList{};
        // Prepends slashes so the path is exactly 259 characters, all ASCII and so 259 bytes; e.g.
        // a 60-character kSimQlc gets 199 slashes, and the repeated slashes still name the same
        // file.
        const QString cut = QString(259 - kSimQlc.size(), QLatin1Char('/')) + kSimQlc;
        QTest::newRow("5,000-character path whose first 259 bytes name a library")
            << kSimRel << cut + QString(5000 - cut.size(), QLatin1Char('x'))
            << QStringList{"(5000 characters): the name is longer than 259 bytes"} << QStringList{};
        QTest::newRow("259 bytes still fit") << kSimRel << cut << QStringList{} << QStringList{};
        QTest::newRow("not a token library at all")
            << "libz.so.1" << kSimQlc
            << QStringList{"libz.so.1: lacks the entry points QC_GetHWApp, ", ", QRGetUserTitle, ",
                           ", LngSetDefaultItem"}
            << QStringList{"QC_FormatHW", "PinCode"};
        QTest::newRow("device library lacking one call")
            << kSimRel << kFakeDev
            << QStringList{kFakeDev + ": lacks the entry points QLDisconnectDev"}
            << QStringList{"QLSetDevChgFunc"};
    }
    void problemsNameTheLibraryAndTheReason() {
        QFETCH(QString, rel);
        QFETCH(QString, qlc);
        QFETCH(QStringList, said);
        QFETCH(QStringList, notSaid);
        // The named-pipe row's FIFO is made for every row; init removed the previous one, so
        // mkfifo never meets an existing file.
        QCOMPARE(::mkfifo(QFile::encodeName(dir_.filePath("FIFO")).constData(), 0600), 0);
        TokenBinding b;
        b.bind(iniWith(rel, qlc), dir_.path());
        const QStringList lines = b.problems();
        // Each row breaks at most one library, so it yields exactly one problem line or, for a
        // working pair, none.
        QCOMPARE(lines.size(), said.isEmpty() ? 0 : 1);
        const QString text = lines.join('\n');
        for (const QString& s : said) {
            QVERIFY2(text.contains(s), qPrintable(text));
        }
        for (const QString& s : notSaid) {
            QVERIFY2(!text.contains(s), qPrintable(text));
        }
    }

    void releaseTwice() {
        TokenBinding b;
        b.bind(iniWith(kFakeCmd, kFakeDev), dir_.path());
        b.release();
        QVERIFY(!b.isCommandLoaded());
        QVERIFY(!b.isDeviceLoaded());
        // A second release on already unloaded libraries must be harmless.
        b.release();
        QVERIFY(!b.isDeviceLoaded());
        // Nothing points into unloaded code afterwards.
        uint32_t s = 0;
        QCOMPARE(b.QLGetDevState("Fake Reader", &s), PY_ERR_NOT_RESOLVED);
    }

    void languageAlignment_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("systemId");
        QTest::addColumn<int>("setCalls");
        QTest::addColumn<QString>("after");
        QTest::newRow("same item: no set call") << "0409" << 0x0409 << 0 << "0409";
        QTest::newRow("other item: set") << "0804" << 0x0409 << 1 << "0409";
        // The library's item is written as four upper-case hex digits, so 0x0c04 becomes "0C04".
        QTest::newRow("four upper-case digits") << "0409" << 0x0c04 << 1 << "0C04";
        // A current "0c04" differs from "0C04" as text, so the set call happens even though the
        // ids match.
        QTest::newRow("comparison is case-sensitive") << "0c04" << 0x0c04 << 1 << "0C04";
    }
    void languageAlignment() {
        QFETCH(QString, current);
        QFETCH(int, systemId);
        QFETCH(int, setCalls);
        QFETCH(QString, after);
        TokenBinding b;
        b.bind(iniWith(kFakeCmd, kFakeDev), dir_.path());
        // Loading the same path again gives the instance the binding already loaded, so the hooks
        // act on its state.
        QLibrary hooks(kFakeCmd);  // the same loaded instance
        QVERIFY(hooks.load());
        auto reset = reinterpret_cast<void (*)(const char*)>(hooks.resolve("fake_reset"));
        auto calls = reinterpret_cast<int (*)()>(hooks.resolve("fake_set_calls"));
        QVERIFY(reset && calls);
        // fake_reset sets the item the library reports before alignLanguage runs.
        reset(current.toLatin1().constData());
        // alignLanguage returns true only when it made the set call.
        QCOMPARE(pylon::alignLanguage(b, static_cast<uint16_t>(systemId)), setCalls == 1);
        QCOMPARE(calls(), setCalls);
        // After alignment the library holds the system id's text; e.g. 0x0409 gives "0409", which
        // is parsed back below in base 16 as 0x0409.
        QCOMPARE(QString::fromLatin1(b.LngGetDefaultItem()), after);
        // Qt's translations follow the item the library holds now; an item
        // that is no four-digit id leaves the system's choice.
        QCOMPARE(pylon::currentLanguageId(b, 0x1234), after.toUShort(nullptr, 16));
        reset("zh_CN");
        QCOMPARE(pylon::currentLanguageId(b, 0x1234), uint16_t(0x1234));
    }
};

// Runs without a GUI, since only library loading and QLibrary calls are exercised.
QTEST_GUILESS_MAIN(TestBinding)
#include "tst_binding.moc"
