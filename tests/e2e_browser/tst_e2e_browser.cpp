// The real binary with a real headless Chromium: inserting a token opens the
// listed pages (a token without key containers the request address), and
// removing it closes exactly the pages that show a listed address. Pages
// served by a loopback server ping it while open, which is how the test
// sees what the browser shows.
#include "boxanswerer.h"
#include "e2esupport.h"
#include "ini/cini.h"
#include "loopbacknetwork.h"
#include "loopbackwebserver.h"
#include "testfiles.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using pylon::test::TokenSimFixture;

namespace {

const QString kChromium = QStringLiteral("/usr/lib/chromium/chromium");
const QString kBankReader = QStringLiteral("E2E Bank Reader");
const QString kBlankReader = QStringLiteral("E2E Blank Reader");
const char* kHeadless =
    "--headless --no-sandbox --disable-gpu --disable-background-networking "
    "--disable-component-update --disable-sync --disable-quic --no-first-run";

// The browser's main process: the one with our profile and no --type=.
qint64 browserMainProcess(const QString& cacheDir) {
    const QByteArray profile = "--user-data-dir=" + cacheDir.toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QList<QByteArray> args =
            pylon::test::readFileBytes("/proc/" + entry + "/cmdline").split('\0');
        const bool ours = std::any_of(args.begin(), args.end(),
                                      [&](const QByteArray& a) { return a.startsWith(profile); });
        const bool helper = std::any_of(
            args.begin(), args.end(), [](const QByteArray& a) { return a.startsWith("--type="); });
        if (number && ours && !helper) {
            return pid;
        }
    }
    return 0;
}

// Answered boxes that carry the browser-closed prompt (in either language).
int promptsIn(const BoxAnswerer& boxes) {
    QStringList prompts;
    for (const char* language : {"0409", "0804"}) {
        prompts << CIni(TokenSimFixture::binDir() + "/tokensim-lang/" + language + ".ini")
                       .ReadString(QStringLiteral("MainFrm"), QStringLiteral("PY_CLOSEIEWINDOW"));
    }
    int count = 0;
    for (const QString& said : boxes.texts()) {
        count += std::any_of(prompts.begin(), prompts.end(), [&said](const QString& prompt) {
            return !prompt.isEmpty() && said.endsWith(prompt);
        });
    }
    return count;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

}  // namespace

class TestE2eBrowser : public QObject {
    Q_OBJECT

private:
    // True when the page pings again within a few seconds.
    static bool stillPinging(const LoopbackWebServer& web, const QString& path) {
        const int before = web.pings(path);
        QTest::qWait(3000);  // pages ping every 200 ms, less when throttled
        return web.pings(path) > before;
    }

private Q_SLOTS:
    void insertionOpensAndRemovalClosesListedPages() {
        PYLON_SKIP_OUTSIDE_LOOPBACK_ONLY_NETWORK();
        if (!QFileInfo(kChromium).isExecutable()) {
            QSKIP("chromium is not installed (/usr/lib/chromium/chromium)");
        }
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        LoopbackWebServer web;
        QVERIFY(web.isListening());
        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.addReader(kBankReader));
        QVERIFY(sim.addReader(kBlankReader));
        tokensim::TokenSpec bank;
        bank.id = QStringLiteral("bank-token");
        bank.containers.push_back({QStringLiteral("Online Banking")});
        QCOMPARE(sim.createToken(bank), bank.id);
        tokensim::TokenSpec blank;
        blank.id = QStringLiteral("blank-token");
        QCOMPARE(sim.createToken(blank), blank.id);

        // The tool runs from a folder of its own, with its own INI and URL list.
        QTemporaryDir tool;
        const QString bin = TokenSimFixture::binDir();
        QVERIFY(QFile::copy(bin + "/pylon", tool.filePath("pylon")));
        QVERIFY(QFile::setPermissions(tool.filePath("pylon"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(tool.filePath("pylon.ini"),
                          "[Module]\nRel=" + bin.toUtf8() +
                              "/libtokensim-rel.so\nQLC=" + bin.toUtf8() +
                              "/libtokensim-qlc.so\n[Browser]\nProgram=" + kChromium.toUtf8() +
                              "\nArguments=" + kHeadless + "\n"));
        const QString bankLogin = QStringLiteral("/bank/login");
        const QString bankPay = QStringLiteral("/Bank/Pay");
        const QString request = QStringLiteral("/request/cert");
        QVERIFY(writeFile(
            tool.filePath("URLSet.ini"),
            "[Setting]\nSetEvent=1\nTotalNum=3\nURL0=" + web.url(bankLogin).toUtf8() +
                "\nURL1=\nURL2=" + web.url(bankPay).toUtf8() + "\n[REQUEST_CERT]\nREQUEST=1\n" +
                "REQUEST_ADDR=" + web.url(request).toUtf8() + "\n[IECLOSED_PROMPT]\nPrompt=1\n"));

        QTemporaryDir tmp;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), sim.stateDir());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.filePath("cache"));
        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.start(tool.filePath("pylon"), {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(pylon::test::waitForFile(pylon::test::instanceSocketIn(tmp.path()), 60000),
                 "pylon never finished starting");
        QVERIFY2(pylon::test::waitForCallbacks(sim, kBlankReader, 30000),
                 "the readers' callbacks were never registered");

        // A token without containers: the request address.
        QCOMPARE(sim.runCli({"insert", blank.id, kBlankReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(web.pings(request) > 0, 60000);
        // A token with containers: the list, in index order, the empty entry skipped.
        QCOMPARE(sim.runCli({"insert", bank.id, kBankReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(web.pings(bankLogin) > 0 && web.pings(bankPay) > 0, 60000);
        const QStringList asked = web.requestedPaths().filter(QRegularExpression("^/(bank|Bank)"));
        QCOMPARE(asked.mid(0, 2), (QStringList{bankLogin, bankPay}));

        // Removal closes the two listed pages and leaves the request page.
        QCOMPARE(sim.runCli({"remove", kBankReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!stillPinging(web, bankLogin) && !stillPinging(web, bankPay),
                                 60000);
        QVERIFY(stillPinging(web, request));

        // The user closes the browser while a token is in: the prompt, once.
        const qint64 browserPid = browserMainProcess(tmp.filePath("cache"));
        QVERIFY(browserPid > 0);
        QCOMPARE(promptsIn(boxes), 0);
        ::kill(pid_t(browserPid), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(promptsIn(boxes), 1, 30000);

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!stillPinging(web, request), 30000);  // the browser went too
    }
};

PYLON_LOOPBACK_ONLY_MAIN(TestE2eBrowser)
#include "tst_e2e_browser.moc"
