// The real binary under a private X server with a tray host, started on a
// fresh state directory: tokens that `tokensim create --insert` puts into the
// readers the backend reports from the start are noticed, each with its
// popup and its certificate registration. The tool shows one notice window
// at a time, so the popups are awaited one after the other.
#include "e2esupport.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using pylon::test::TokenSimFixture;

namespace {

const QString kNoticeTitle = QStringLiteral("Pylon Readers Notice");

// Readers with a registered certificate, once there are at least count of
// them or the time is up.
QSet<QString> waitForRegisteredReaders(const TokenSimFixture& sim, int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QSet<QString> readers;
    for (;;) {
        readers.clear();
        for (const auto& r : sim.registrations()) {
            readers.insert(r.reader);
        }
        if (readers.size() >= count || deadline.hasExpired()) {
            return readers;
        }
        QThread::msleep(100);
    }
}

}  // namespace

class TestE2eReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokensInsertedAfterTheStartAreNoticed() {
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.setConfig(QStringLiteral("MsnTitle"), kNoticeTitle));
        QVERIFY(sim.setConfig(QStringLiteral("MsnType"), QStringLiteral("1")));
        // No reader is added by hand: the tool starts on the backend's own set.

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
        QVERIFY2(pylon::test::waitForCallbacks(sim, QStringLiteral("Virtual Reader 3"), 30000),
                 "the readers' callbacks were never registered");
        QVERIFY(x.findWindows(kNoticeTitle, false).isEmpty());

        // One after the other, each popup gone before the next insertion, so
        // the second popup is seen as a popup of its own.
        QStringList used;
        for (const QString id : {QStringLiteral("first"), QStringLiteral("second")}) {
            const auto created =
                sim.runCli({QStringLiteral("create"), id, QStringLiteral("--container"),
                            QStringLiteral("Online Banking"), QStringLiteral("--insert")});
            QVERIFY2(created.exitCode == 0, qPrintable(created.err));
            used << created.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(1);
            QVERIFY2(x.waitForWindow(kNoticeTitle, true, 20000),
                     qPrintable(QStringLiteral("no popup for %1").arg(id)));
            QCOMPARE(waitForRegisteredReaders(sim, used.size(), 20000),
                     QSet<QString>(used.begin(), used.end()));
            QVERIFY2(x.waitForNoVisibleWindow(kNoticeTitle, 30000), "the popup never went away");
        }
        QCOMPARE(used, QStringList({QStringLiteral("Virtual Reader 0"),
                                    QStringLiteral("Virtual Reader 1")}));

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestE2eReaders)
#include "tst_e2e_readers.moc"
