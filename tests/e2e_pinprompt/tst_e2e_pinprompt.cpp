// The real binary closes a PIN prompt window, found by its title, on its
// prompt timer. The prompt is an ordinary X client (xmessage) of its own.
#include "e2esupport.h"
#include "ini/privateprofile.h"
#include "tokensimfixture.h"
#include "xsession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using pylon::test::TokenSimFixture;

// Two xmessage windows are launched: one titled exactly with the PIN prompt title, and one whose
// title only begins with it. Pylon is then run, and only the exact match may be closed.
class TestE2ePinPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptWithTheTitleIsClosed() {
        if (QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty()) {
            QSKIP("xmessage (x11-utils) is not installed");
        }
        XSession x(true);
        if (!x.isUp()) {
            QSKIP(qPrintable(x.why()));
        }
        TokenSimFixture sim;
        QVERIFY(sim.isValid());
        QVERIFY(sim.setConfig(QStringLiteral("VerifyPINTime"), QStringLiteral("200")));
        // Pylon runs in the C locale, so it aligns the language with 0409.
        const QString title = pylon::ini::readProfileString(
            TokenSimFixture::binDir() + QStringLiteral("/tokensim-lang/0409.ini"),
            QStringLiteral("MainFrm"), QStringLiteral("IDSTR_UIPIN_TITLE"));
        // An empty title would make the first window pattern below a bare "$" that matches any
        // window, and both windows would share it.
        QVERIFY(!title.isEmpty());

        QTemporaryDir tmp;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), sim.stateDir());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        // All three processes get LC_ALL=C. The title was read from 0409.ini on the premise that
        // pylon picks that language in the C locale, so the prompt's title and the one pylon looks
        // for agree.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

        // A window of another title is left alone.
        QProcess bystander;
        bystander.setProcessEnvironment(env);
        bystander.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-title"), title + QStringLiteral(" (not it)"),
                         QStringLiteral("bystander")});
        QVERIFY(bystander.waitForStarted(5000));
        QProcess prompt;
        prompt.setProcessEnvironment(env);
        prompt.start(QStringLiteral("xmessage"),
                     {QStringLiteral("-title"), title, QStringLiteral("prompt")});
        QVERIFY(prompt.waitForStarted(5000));
        // The trailing "$" keeps the bystander, whose title starts with the same text, from
        // satisfying this wait. Both windows are awaited before pylon starts, so they already
        // exist when it runs.
        QVERIFY(
            x.waitForWindow(QRegularExpression::escape(title) + QLatin1Char('$'), false, 10000));
        QVERIFY(x.waitForWindow(QRegularExpression::escape(title + QStringLiteral(" (not it)")),
                                false, 10000));

        QProcess pylon;
        pylon.setProcessEnvironment(env);
        pylon.start(TokenSimFixture::binDir() + QStringLiteral("/pylon"), {});
        QVERIFY(pylon.waitForStarted(10000));
        // The prompt's process ending within 20 s is what the test takes as its window having been
        // closed.
        QVERIFY2(prompt.waitForFinished(20000), "the prompt window was not closed");
        // On failure this shows whatever the bystander wrote to stderr.
        QVERIFY2(bystander.state() == QProcess::Running,
                 qPrintable(QString::fromLocal8Bit(bystander.readAllStandardError())));

        pylon.terminate();
        QVERIFY(pylon.waitForFinished(10000));
        // Nothing else ends the bystander, so it is killed and reaped here.
        bystander.kill();
        bystander.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestE2ePinPrompt)
#include "tst_e2e_pinprompt.moc"
