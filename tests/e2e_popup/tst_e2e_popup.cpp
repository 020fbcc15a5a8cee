// The real binary under a private X server with a tray host: a token
// inserted with the `tokensim` command brings up the popup notice, found by
// its window name.
#include "e2esupport.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using pylon::test::TokenSimFixture;

namespace {

const QString kNoticeTitle = QStringLiteral("Pylon E2E Notice");
const QString kReader = QStringLiteral("E2E Reader");

}  // namespace

class TestE2ePopup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertedTokenBringsUpThePopup() {
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.setConfig(QStringLiteral("MsnTitle"), kNoticeTitle));
        QVERIFY(sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1")));
        // The reader exists before the start, so its callbacks get registered.
        QVERIFY(sim.addReader(kReader));
        tokensim::TokenSpec recipe;
        recipe.id = QStringLiteral("e2e-token");
        recipe.containers.push_back({QStringLiteral("Online Banking")});
        QCOMPARE(sim.createToken(recipe), recipe.id);

        QTemporaryDir tmp;  // private TMPDIR: the instance socket lives there
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), sim.stateDir());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.start(TokenSimFixture::binDir() + QStringLiteral("/pylon"), {});
        QVERIFY(pylon.waitForStarted(10000));
        const QString socket = pylon::test::instanceSocketIn(tmp.path());
        QVERIFY2(pylon::test::waitForFile(socket, 20000), "pylon never finished starting");
        QVERIFY2(pylon::test::waitForCallbacks(sim, kReader, 30000),
                 "the readers' callbacks were never registered");
        QVERIFY(x.findWindows(kNoticeTitle, false).isEmpty());

        const auto inserted = sim.runCli({QStringLiteral("insert"), recipe.id, kReader});
        QVERIFY2(inserted.exitCode == 0, qPrintable(inserted.err));
        QVERIFY2(x.waitForWindow(kNoticeTitle, true, 20000), "no popup appeared");
        QVERIFY(sim.callCount(QStringLiteral("CSPLoadCertToIE"), kReader) > 0);

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestE2ePopup)
#include "tst_e2e_popup.moc"
