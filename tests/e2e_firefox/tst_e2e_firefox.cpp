// The real binary driving a real headless Firefox over WebDriver BiDi, all
// inside a network namespace with only loopback up: inserting a token opens
// the listed pages in index order, removing it closes them and makes
// Firefox forget the cookies they won (a page kept open sends them no
// more), and a Firefox that ends while a token is in brings the
// browser-closed prompt. The pages
// ping their loopback server while open, which is how the test sees what
// Firefox shows.
#include "boxanswerer.h"
#include "e2esupport.h"
#include "firefoxtest.h"
#include "ini/cini.h"
#include "loopbacknetwork.h"
#include "loopbackwebserver.h"
#include "testfiles.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using pylon::test::TokenSimFixture;

namespace {

const QString kReader = QStringLiteral("E2E Firefox Reader");
const QString kBlankReader = QStringLiteral("E2E Blank Reader");

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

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

// Every file below dir with its size and modification time.
QStringList snapshot(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        files << info.filePath() + ' ' + QString::number(info.size()) + ' ' +
                     QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

}  // namespace

class TestE2eFirefox : public QObject {
    Q_OBJECT

private:
    static bool stillPinging(const LoopbackWebServer& web, const QString& path) {
        const int before = web.pings(path);
        QTest::qWait(2000);  // pages ping every 200 ms
        return web.pings(path) > before;
    }

private Q_SLOTS:
    void insertionOpensInOrderAndRemovalClosesInFirefox() {
        const QString firefox = pylon::test::firefoxProgram();
        if (firefox.isEmpty()) {
            QSKIP("firefox-esr is not installed");
        }
        PYLON_SKIP_OUTSIDE_LOOPBACK_ONLY_NETWORK();
        XSession x(false);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        LoopbackWebServer web;
        QVERIFY(web.isListening());
        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.addReader(kReader));
        QVERIFY(sim.addReader(kBlankReader));
        tokensim::TokenSpec bank;
        bank.id = QStringLiteral("bank-token");
        bank.containers.push_back({QStringLiteral("Online Banking")});
        QCOMPARE(sim.createToken(bank), bank.id);
        tokensim::TokenSpec blank;
        blank.id = QStringLiteral("blank-token");
        QCOMPARE(sim.createToken(blank), blank.id);

        QTemporaryDir tool;
        const QString bin = TokenSimFixture::binDir();
        QVERIFY(QFile::copy(bin + "/pylon", tool.filePath("pylon")));
        QVERIFY(QFile::setPermissions(tool.filePath("pylon"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(tool.filePath("pylon.ini"),
                          "[Module]\nRel=" + bin.toUtf8() +
                              "/libtokensim-rel.so\nQLC=" + bin.toUtf8() +
                              "/libtokensim-qlc.so\n[Browser]\nProgram=" + firefox.toUtf8() +
                              "\nArguments=--headless\n"));
        const QStringList paths{"/bank/one", "/Bank/two", "/bank/three"};
        const QString request = QStringLiteral("/request/cert");
        QVERIFY(writeFile(
            tool.filePath("URLSet.ini"),
            "[Setting]\nSetEvent=1\nTotalNum=3\nURL0=" + web.url(paths[0]).toUtf8() +
                "\nURL1=" + web.url(paths[1]).toUtf8() + "\nURL2=" + web.url(paths[2]).toUtf8() +
                "\n[REQUEST_CERT]\nREQUEST=1\nREQUEST_ADDR=" + web.url(request).toUtf8() +
                "\n[IECLOSED_PROMPT]\nPrompt=1\n"));
        // What the bank's pages win with the token: a session cookie.
        web.setCookieOn(QStringLiteral("/bank/"), "won=with-the-token");

        // A user's own Firefox profile, which must stay as it is.
        QTemporaryDir tmp;
        const QString home = tmp.filePath("home");
        const QString userProfile = home + "/.mozilla/firefox/user.default";
        QVERIFY(writeFile(home + "/.mozilla/firefox/profiles.ini",
                          "[Profile0]\nName=default\nIsRelative=1\nPath=user.default\n"));
        QVERIFY(writeFile(userProfile + "/prefs.js", "user_pref(\"a.b\", 1);\n"));
        const QStringList userBefore = snapshot(home + "/.mozilla");
        const QString profile = tmp.filePath("cache/pylon/firefox-profile");
        QVERIFY(pylon::test::writeQuietFirefoxProfile(profile));

        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), sim.stateDir());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.filePath("cache"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath("config"));
        env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.setProcessChannelMode(QProcess::ForwardedChannels);
        pylon.start(tool.filePath("pylon"), {});
        QVERIFY(pylon.waitForStarted(10000));
        const BoxAnswerer boxes(x, pylon.processId());
        QVERIFY2(pylon::test::waitForFile(pylon::test::instanceSocketIn(tmp.path()), 60000),
                 "pylon never finished starting");
        QVERIFY2(pylon::test::waitForCallbacks(sim, kReader, 30000) &&
                     pylon::test::waitForCallbacks(sim, kBlankReader, 30000),
                 "the reader's callbacks were never registered");

        // A token without containers: the request address, in a Firefox of our own.
        QCOMPARE(sim.runCli({"insert", blank.id, kBlankReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(web.pings(request) > 0, 90000);
        QVERIFY(pylon::test::firefoxMainProcess(profile) > 0);

        // The same Firefox, the three pages asked for in index order.
        QCOMPARE(sim.runCli({"insert", bank.id, kReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(paths.begin(), paths.end(),
                                             [&](const QString& p) { return web.pings(p) > 0; }),
                                 90000);
        QCOMPARE(web.requestedPaths().filter(QRegularExpression("^/[bB]ank/")).mid(0, 3), paths);
        QTRY_COMPARE_WITH_TIMEOUT(web.lastPingCookie(request), QByteArray("won=with-the-token"),
                                  30000);

        // Removal: no listed page pings any more; the request page stays and
        // no longer carries what the token won.
        QCOMPARE(sim.runCli({"remove", kReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::none_of(paths.begin(), paths.end(),
                         [&](const QString& p) { return stillPinging(web, p); }),
            60000);
        QVERIFY(stillPinging(web, request));
        QCOMPARE(web.lastPingCookie(request), QByteArray());

        // Again, then the user ends Firefox while the token is in: the prompt, once.
        const int before = web.pings(paths[2]);
        QCOMPARE(sim.runCli({"insert", bank.id, kReader}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(web.pings(paths[2]) > before, 90000);
        const qint64 firefoxPid = pylon::test::firefoxMainProcess(profile);
        QVERIFY(firefoxPid > 0);
        QCOMPARE(promptsIn(boxes), 0);
        ::kill(pid_t(firefoxPid), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(promptsIn(boxes), 1, 30000);

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(20000));
        QTRY_COMPARE_WITH_TIMEOUT(pylon::test::firefoxMainProcess(profile), 0, 20000);
        // Only the private profile was used.
        QCOMPARE(snapshot(home + "/.mozilla"), userBefore);
        QVERIFY(!QFile::exists(tmp.filePath("config/mozilla/firefox/profiles.ini")));
    }
};

PYLON_LOOPBACK_ONLY_MAIN(TestE2eFirefox)
#include "tst_e2e_firefox.moc"
