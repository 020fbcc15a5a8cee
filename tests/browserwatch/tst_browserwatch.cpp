#include "browser/browserlink.h"
#include "browser/browserprocesses.h"
#include "browser/browserprocesswatch.h"
#include "loopbacknetwork.h"
#include "support/readerlist.h"
#include "token/tokenbinding.h"
#include "tokensimfixture.h"
#include "virtualbinding.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString kFakeName = QStringLiteral("pylonfakebrowser");

}  // namespace

// The browser watch: the once-per-run prompt on a drop of the browser count,
// and the process watch that gives the count.
class TestBrowserWatch : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString urlSet_;
    QString fakeBrowser_;
    std::vector<std::unique_ptr<QProcess>> processes_;

    void setPrompt(int value) {
        QFile file(urlSet_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[IECLOSED_PROMPT]\nPrompt=" + QByteArray::number(value) + "\n");
    }
    // A process whose executable is named like a browser (a copy of the
    // shell waiting on its input, with no child), with extra arguments.
    QProcess* startFake(const QStringList& extra = {},
                        const QString& script = QStringLiteral("read line")) {
        auto process = std::make_unique<QProcess>();
        process->start(fakeBrowser_, QStringList{"-c", script} + extra);
        if (!process->waitForStarted(10000)) {
            return nullptr;
        }
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

private Q_SLOTS:
    void initTestCase() {
        urlSet_ = dir_.filePath(QStringLiteral("URLSet.ini"));
        fakeBrowser_ = dir_.filePath(kFakeName);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sh"), fakeBrowser_));
        QVERIFY(QFile::setPermissions(fakeBrowser_, QFile::ReadOwner | QFile::ExeOwner));
    }
    void cleanup() {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished(10000);
        }
        processes_.clear();
    }

    // ---- the prompt ----

    void promptShowsOnceOnTheFirstDropWithATokenIn_data() {
        QTest::addColumn<int>("promptAtFirstDrop");
        QTest::addColumn<int>("promptsShown");
        QTest::newRow("Prompt=1") << 1 << 1;
        QTest::newRow("Prompt=0, set later") << 0 << 0;
        QTest::newRow("Prompt=-1") << -1 << 0;
    }
    void promptShowsOnceOnTheFirstDropWithATokenIn() {
        QFETCH(int, promptAtFirstDrop);
        QFETCH(int, promptsShown);
        pylon::test::TokenSimFixture sim;
        QVERIFY(!sim.insertNew().isEmpty());
        pylon::ReaderList readers;
        pylon::BrowserWatchState state;
        QVERIFY(pylon::BrowserWatchCanHaveEffect(pylon::test::virtualBinding(), readers, state));
        int shown = 0;
        const auto prompt = [&shown] { ++shown; };
        setPrompt(promptAtFirstDrop);

        // Two browsers start, one closes, then the other.
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 1, urlSet_,
                                     prompt);
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 2, urlSet_,
                                     prompt);
        QCOMPARE(state.BrowserCountMark, 2u);
        QCOMPARE(shown, 0);
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 1, urlSet_,
                                     prompt);
        QCOMPARE(state.BrowserCountMark, 1u);
        QVERIFY(state.BrowserPromptShown);
        setPrompt(1);
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 0, urlSet_,
                                     prompt);
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 3, urlSet_,
                                     prompt);
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 0, urlSet_,
                                     prompt);
        QCOMPARE(shown, promptsShown);
        QVERIFY(!pylon::BrowserWatchCanHaveEffect(pylon::test::virtualBinding(), readers, state));
    }

    void dropWithoutAUsableTokenDecidesNothing() {
        pylon::test::TokenSimFixture sim;
        QVERIFY(sim.addReader(QStringLiteral("Empty Reader")));
        pylon::ReaderList readers;
        pylon::BrowserWatchState state;
        QVERIFY(!pylon::BrowserWatchCanHaveEffect(pylon::test::virtualBinding(), readers, state));
        setPrompt(1);
        int shown = 0;
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 2, urlSet_,
                                     [&shown] { ++shown; });
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 1, urlSet_,
                                     [&shown] { ++shown; });
        QCOMPARE(shown, 0);
        QVERIFY(!state.BrowserPromptShown);
        QCOMPARE(state.BrowserCountMark, 1u);

        // A token arrives: the next drop decides.
        QVERIFY(!sim.insertNew().isEmpty());
        QVERIFY(pylon::BrowserWatchCanHaveEffect(pylon::test::virtualBinding(), readers, state));
        pylon::WatchBrowserProcesses(pylon::test::virtualBinding(), readers, state, 0, urlSet_,
                                     [&shown] { ++shown; });
        QCOMPARE(shown, 1);
    }

    // ---- the count ----

    void countsMainProcessesNotHelpers() {
        const QStringList names{kFakeName};
        QCOMPARE(pylon::CountBrowserProcesses(names), 0u);
        QVERIFY(startFake());
        QVERIFY(startFake({"--type=renderer"}));
        // A helper that rewrote its arguments into one text.
        QVERIFY(startFake({"x --type=zygote --no-sandbox"}));
        // An address after "--" is no option of the main process.
        QVERIFY(startFake({"--", "https://x.test/ --type=page"}));
        // A fork of the browser whose arguments do not say --type= yet; it
        // waits on the parent's input, so it ends with it.
        QVERIFY(startFake({}, QStringLiteral("exec 3<&0; \"$0\" -c 'read line <&3' & read line")));
        QTRY_COMPARE_WITH_TIMEOUT(pylon::CountBrowserProcesses(names), 3u, 10000);
        QTest::qWait(200);
        QCOMPARE(pylon::CountBrowserProcesses(names), 3u);
        QVERIFY(pylon::BrowserExecutableNames("/usr/lib/chromium/chromium").contains("chromium"));
    }

    void watchFollowsStartsAndExits() {
        QVERIFY(startFake());  // before the watch: the baseline
        QTRY_COMPARE_WITH_TIMEOUT(pylon::CountBrowserProcesses({kFakeName}), 1u, 10000);
        int changes = 0;
        pylon::BrowserProcessWatch watch({kFakeName}, [&changes] { ++changes; });
        QCOMPARE(watch.count(), 0u);  // inactive: nothing looked at
        watch.setActive(true);
        QCOMPARE(watch.count(), 1u);
        QCOMPARE(changes, 0);

        QProcess* second = startFake();
        QVERIFY(second);
        QVERIFY(startFake({"--type=gpu-process"}));
        QTRY_COMPARE_WITH_TIMEOUT(watch.count(), 2u, 10000);
        QCOMPARE(changes, 1);

        second->kill();
        QTRY_COMPARE_WITH_TIMEOUT(watch.count(), 1u, 10000);
        QCOMPARE(changes, 2);

        watch.setActive(false);
        QCOMPARE(watch.count(), 0u);
        QVERIFY(!watch.isActive());
    }
};

// The stand-ins it starts play browsers; in the loopback-only network even a
// real one put in their place could reach nothing else.
PYLON_LOOPBACK_ONLY_MAIN(TestBrowserWatch)
#include "tst_browserwatch.moc"
