#include "platform/langid.h"
#include "platform/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondClaimFailsAndReachesFirst() {
        const QString key = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
        pylon::SingleInstance first(key);
        QVERIFY(first.claim());
        pylon::SingleInstance second(key);
        QVERIFY(!second.claim());

        // The first answers "shown" only when a receiver showed a window.
        bool windowExists = false;
        connect(&first, &pylon::SingleInstance::showRequested, this,
                [&windowExists](bool* handled) { *handled = windowExists; });
        for (bool exists : {false, true}) {
            windowExists = exists;
            bool answered = !exists;
            // The ask blocks, so the first's loop runs while it waits.
            std::atomic<bool> done = false;
            std::thread asker([&] {
                pylon::SingleInstance later(key);
                answered = later.askFirstToShow(5000);
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
            asker.join();
            QCOMPARE(answered, exists);
        }
    }

    void lockOfADeadInstanceIsTakenOver() {
        const QString key = QStringLiteral("stale-%1").arg(QCoreApplication::applicationPid());
        pylon::SingleInstance probe(key);
        // A lock file naming a process that no longer runs.
        QFile lock(QDir(QDir::tempPath()).filePath(probe.serverName() + ".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("2147483000\nnosuchapp\n\n");
        lock.close();
        pylon::SingleInstance instance(key);
        QVERIFY(instance.claim());
    }

    void languageIds_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("id");
        QTest::newRow("zh_CN") << "zh_CN"
                               << "0804";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "0404";
        QTest::newRow("zh_HK") << "zh_HK"
                               << "0C04";
        QTest::newRow("en_US") << "en_US"
                               << "0409";
        QTest::newRow("en_GB") << "en_GB"
                               << "0809";
        QTest::newRow("de_AT falls to the language") << "de_AT"
                                                     << "0407";
        QTest::newRow("unlisted language") << "sw_KE"
                                           << "0409";
        QTest::newRow("C locale") << "C"
                                  << "0409";
    }
    void languageIds() {
        QFETCH(QString, locale);
        QFETCH(QString, id);
        QCOMPARE(pylon::languageIdText(pylon::languageIdFor(QLocale(locale))), id);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
