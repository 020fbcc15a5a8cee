/*
 * Exercises the certificate-expiry support: the due rule and RFC 868 second conversion as plain
 * arithmetic, QueryNetworkTime against LoopbackTimeServer and StalledListener peers, the
 * timeserver ini setting, the notice text built from a CertWorld token, and CertNoticeFlow. The
 * flow reads the token at once inside start, queries the time on a worker, and hands the finished
 * notice back to the GUI thread through the callback. Each test builds its own CertWorld, servers
 * and flow, so nothing carries from one test to the next.
 */
#include "app/certnoticeflow.h"
#include "certworld.h"
#include "loopbacktimeserver.h"
#include "support/certexpiry.h"
#include "support/certnotice.h"
#include "support/networktime.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

using namespace std::chrono_literals;
using Behaviour = LoopbackTimeServer::Behaviour;

namespace {

constexpr int64_t kDay = 86400;
constexpr uint32_t kUnixIn1900 = 2'208'988'800u;  // 1970-01-01 in RFC 868 seconds
constexpr const char* kReport = "Registered 2 certificates.";

// Short bounds keep the failing cases quick; the waits are the same code.
const pylon::TimeQueryBounds kShort{2000ms, 300ms};

// Converts Unix seconds to the 32-bit RFC 868 value, wrapping modulo 2^32 past 2036: 2'524'608'000
// (2050) plus kUnixIn1900 is 4'733'596'800, which masks to 438'629'504, while 1'797'000'000 gives
// 4'005'988'800 unchanged.
uint32_t networkSecondsOf(int64_t unix) {
    return uint32_t(uint64_t(unix + kUnixIn1900) & 0xffffffffu);
}

// Builds a TimeServer from just a host and a port; flowTakesTheServersTime sets trustDays on the
// result itself.
pylon::TimeServer loopback(uint16_t port, const char* host = "127.0.0.1") {
    return {QByteArray(host), port};
}

// The English warning (the language the certificate world sets).
QString warningFor(int days, bool expired) {
    // The date comes from the local clock after adding the days, matching how the notice names the
    // end; for example, days = 20 names the local date twenty days from now, and days = -1 names
    // yesterday.
    const QDate day = QDateTime::currentDateTime().addSecs(qint64(days) * kDay).date();
    return (expired ? QStringLiteral("Token inserted. Your certificate has expired.\n")
                    : QStringLiteral("Token inserted. Your certificate will expire soon.\n")) +
           QStringLiteral("Valid until: ") + day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Picks the wording from the sign of days: -1 gives the expired text, while 0 and above give the
// expiring text.
QString warningFor(int days) {
    return warningFor(days, days < 0);
}

// Reads the token's expiries, collecting each complaint instead of showing it, then builds the
// notice against now; now defaults to the current time in file time so that the dates expected
// from warningFor line up.
QString noticeOf(CertWorld& w, const QByteArray& reader, QStringList* complaints = nullptr,
                 uint64_t now = pylon::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch())) {
    const pylon::TokenExpiries expiries =
        pylon::ReadTokenExpiries(w.ctx.api, w.ctx.texts, reader, [complaints](const QString& text) {
            // A null complaints pointer simply drops the messages.
            if (complaints) {
                *complaints << text;
            }
        });
    return pylon::CertificateNoticeText(w.ctx.texts, kReport, expiries, now, 4096);
}

}  // namespace

// The expiry arithmetic, the time query against loopback servers, and the
// certificate notice on the virtual backend.
class TestCertExpiry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row sets an expiry relative to now in seconds, and period is the warning window in
    // days. The 30- and 31-day rows pin the boundary as inclusive, and the period-0 rows show that
    // a certificate three minutes ahead is still due while one two days ahead is not.
    void due_data() {
        QTest::addColumn<qulonglong>("now");
        QTest::addColumn<qlonglong>("expiresIn");  // seconds after now
        QTest::addColumn<uint>("period");
        QTest::addColumn<bool>("due");
        const qulonglong now = pylon::fileTimeFromUnix(1'900'000'000);
        QTest::newRow("expired yesterday") << now << qlonglong(-kDay) << 30u << true;
        QTest::newRow("expires now") << now << 0ll << 0u << true;
        QTest::newRow("20 days, period 30") << now << qlonglong(20 * kDay) << 30u << true;
        QTest::newRow("30 days, period 30") << now << qlonglong(30 * kDay) << 30u << true;
        QTest::newRow("31 days, period 30") << now << qlonglong(31 * kDay) << 30u << false;
        QTest::newRow("40 days, period 30") << now << qlonglong(40 * kDay) << 30u << false;
        QTest::newRow("3 minutes ahead, period 0") << now << 180ll << 0u << true;
        QTest::newRow("2 days ahead, period 0") << now << qlonglong(2 * kDay) << 0u << false;
        // Just after the RFC 868 wrap the server sends small numbers.
        const qulonglong afterWrap = pylon::networkSecondsToFileTime(10);
        // Here now is ten seconds past the wrap, so the due check must work on file times that lie
        // after 2036 rather than on the small raw network seconds.
        QTest::newRow("2036 wrap: 20 days") << afterWrap << qlonglong(20 * kDay) << 30u << true;
        QTest::newRow("2036 wrap: 40 days") << afterWrap << qlonglong(40 * kDay) << 30u << false;
        QTest::newRow("2036 wrap: expired") << afterWrap << qlonglong(-kDay) << 30u << true;
    }

    void due() {
        QFETCH(qulonglong, now);
        QFETCH(qlonglong, expiresIn);
        QFETCH(uint, period);
        QFETCH(bool, due);
        // Builds the expiry in file-time ticks; a negative expiresIn places it before now, as in
        // the expired rows.
        const uint64_t expiry =
            uint64_t(qlonglong(now) + expiresIn * qlonglong(pylon::kTicksPerSecond));
        QCOMPARE(pylon::IsCertificateDue(now, expiry, period), due);
    }

    // The rows pin where the 32-bit value splits between eras: values with the top bit set map to
    // 1968 to 2036, and values below 0x80000000 map to 2036 to 2104, so 0 lands one second after
    // 0xffffffff.
    void networkSeconds_data() {
        QTest::addColumn<uint>("seconds");
        QTest::addColumn<QDateTime>("utc");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };
        QTest::newRow("1970") << kUnixIn1900 << utc(1970, 1, 1, 0, 0, 0);
        QTest::newRow("2026") << networkSecondsOf(1'797'000'000)
                              << QDateTime::fromSecsSinceEpoch(1'797'000'000, Qt::UTC);
        QTest::newRow("last second before the wrap") << 0xffffffffu << utc(2036, 2, 7, 6, 28, 15);
        QTest::newRow("the wrap") << 0u << utc(2036, 2, 7, 6, 28, 16);
        QTest::newRow("2050") << networkSecondsOf(2'524'608'000) << utc(2050, 1, 1, 0, 0, 0);
        QTest::newRow("end of era 1 range") << 0x7fffffffu << utc(2104, 2, 26, 9, 42, 23);
        QTest::newRow("start of era 0 range") << 0x80000000u << utc(1968, 1, 20, 3, 14, 8);
    }

    void networkSeconds() {
        QFETCH(uint, seconds);
        QFETCH(QDateTime, utc);
        // Both routes, the QDateTime one and the file-time one, must agree on the same UTC moment.
        QCOMPARE(pylon::NetworkSecondsToSystemTime(seconds), utc);
        QCOMPARE(pylon::unixFromFileTime(pylon::networkSecondsToFileTime(seconds)),
                 utc.toSecsSinceEpoch());
    }

    // answered is whether QueryNetworkTime reports success. An over-long answer still succeeds
    // with its first four bytes, while a short, closed or silent peer fails.
    void query_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<bool>("answered");
        QTest::newRow("answer") << int(Behaviour::Answer) << false << true;
        QTest::newRow("answer on ::1") << int(Behaviour::Answer) << true << true;
        QTest::newRow("more than 4 bytes: the first 4")
            << int(Behaviour::AnswerLong) << false << true;
        QTest::newRow("2 bytes") << int(Behaviour::TwoBytes) << false << false;
        QTest::newRow("closes at once") << int(Behaviour::CloseAtOnce) << false << false;
        QTest::newRow("silence") << int(Behaviour::Silent) << false << false;
    }

    void query() {
        QFETCH(int, behaviour);
        QFETCH(bool, ipv6);
        QFETCH(bool, answered);
        // Differs from the initial value 1 below, so the comparison proves that seconds was
        // written.
        const uint32_t sent = 0xeb1c2d3eu;
        LoopbackTimeServer server(Behaviour(behaviour), sent, ipv6);
        // On a host without ::1 the server cannot listen, and the test is skipped rather than
        // failed.
        if (!server.isListening()) {
            QSKIP("no loopback address of this family");
        }
        uint32_t seconds = 1;
        QElapsedTimer clock;
        clock.start();
        const bool ok = pylon::QueryNetworkTime(loopback(server.port(), ipv6 ? "::1" : "127.0.0.1"),
                                                seconds, kShort);
        QCOMPARE(ok, answered);
        // Every behaviour, the failing ones included, must see exactly one connection, so the
        // query makes a single attempt with no retry.
        QCOMPARE(server.connections(), 1);
        if (answered) {
            QCOMPARE(seconds, sent);
        }
        if (Behaviour(behaviour) == Behaviour::Silent) {
            // It gave up at the read bound, not before.
            QVERIFY(clock.elapsed() >= kShort.read.count());
        }
    }

    void refusedAndStalledConnections() {
        // Starts at 1 so that the check below proves a refused connection resets the output to 0.
        uint32_t seconds = 1;
        QVERIFY(
            !pylon::QueryNetworkTime(loopback(LoopbackTimeServer::closedPort()), seconds, kShort));
        QCOMPARE(seconds, 0u);

        // Fills the listen queue so that the next connect is left pending; a kernel that still
        // completes it makes the test skip.
        StalledListener stalled;
        if (!stalled.isStalled()) {
            QSKIP("the kernel completed a connection beyond the listen queue");
        }
        QElapsedTimer clock;
        clock.start();
        // Both bounds are 300 ms, so the elapsed check shows the connect wait ran to its bound
        // before the query gave up.
        QVERIFY(!pylon::QueryNetworkTime(loopback(stalled.port()), seconds, {300ms, 300ms}));
        QVERIFY(clock.elapsed() >= 300);
    }

    void stopEndsAWait() {
        LoopbackTimeServer server(Behaviour::Silent);
        // Starts true so that the assertion shows the call returned false, not that it never ran.
        bool ok = true;
        std::jthread worker([&](std::stop_token stop) {
            uint32_t seconds = 0;
            ok = pylon::QueryNetworkTime(loopback(server.port()), seconds, {60s, 60s}, stop);
        });
        // Waits until the server has accepted, so the stop request arrives while the query is
        // blocked reading rather than while it is connecting.
        QTRY_COMPARE(server.connections(), 1);
        worker.request_stop();
        worker.join();  // returns within a poll slice, not after the minute
        QVERIFY(!ok);
    }

    // Without a file or a [TimeServer] section, host stays empty and port and trust take 37 and
    // 3650. Section and key names match case-insensitively, and port 0, a port above 65535, and a
    // trust of 0 or below all fall back to those same defaults.
    void timeServerSetting_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("trustDays");
        QTest::newRow("no file") << QByteArray() << QByteArray() << 37 << 3650;
        QTest::newRow("no section")
            << QByteArray("[Module]\nRel=x\n") << QByteArray() << 37 << 3650;
        QTest::newRow("host only") << QByteArray("[TimeServer]\nHost=127.0.0.1\n")
                                   << QByteArray("127.0.0.1") << 37 << 3650;
        QTest::newRow("host, port, trust")
            << QByteArray("[timeserver]\nhost=localhost\nPort=3737\nTrustDays=30\n")
            << QByteArray("localhost") << 3737 << 30;
        QTest::newRow("port 0, trust 0")
            << QByteArray("[TimeServer]\nHost=::1\nPort=0\nTrustDays=0\n") << QByteArray("::1")
            << 37 << 3650;
        QTest::newRow("port too large, trust negative")
            << QByteArray("[TimeServer]\nHost=::1\nPort=70000\nTrustDays=-5\n") << QByteArray("::1")
            << 37 << 3650;
    }

    void timeServerSetting() {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(int, trustDays);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pylon.ini"));
        // A null ini means no file is written at all, which is distinct from writing an empty
        // file.
        if (!ini.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        const pylon::TimeServer server = pylon::readTimeServer(path);
        QCOMPARE(server.host, host);
        QCOMPARE(int(server.port), port);
        QCOMPARE(server.trustDays, trustDays);
        QCOMPARE(server.isSet(), !host.isEmpty());
        // An unset server must make the query fail, since there is no host to contact.
        if (!server.isSet()) {
            uint32_t seconds = 0;
            QVERIFY(!pylon::QueryNetworkTime(server, seconds));
        }
    }

    // days is measured from now, and a warningDays of -999 means the notice is the report itself.
    // certReads counts QC_ReadCert calls to show how far the examination went: a missing signature
    // certificate stops after the first container, and a failing QC_ReadCSPCtrl reads none and
    // raises no complaint.
    void notice_data() {
        QTest::addColumn<QList<int>>("days");       // per container, in slot order
        QTest::addColumn<QList<uint>>("keyPairs");  // per container
        QTest::addColumn<QList<uint>>("certs");     // per container
        QTest::addColumn<QString>("fault");         // entry made to fail
        QTest::addColumn<int>("warningDays");       // -999: the report stays
        QTest::addColumn<QString>("complaint");
        QTest::addColumn<int>("certReads");
        const QList<uint> both{3, 3};
        QTest::newRow("nothing due")
            << QList<int>{400, 200} << both << both << "" << -999 << "" << 2;
        QTest::newRow("second container due")
            << QList<int>{400, 20} << both << both << "" << 20 << "" << 2;
        QTest::newRow("expired yesterday")
            << QList<int>{-1} << QList<uint>{3} << QList<uint>{3} << "" << -1 << "" << 1;
        // Every certificate is read while the token is in; the first due one is named.
        QTest::newRow("only the first due is reported")
            << QList<int>{10, 20} << both << both << "" << 10 << "" << 2;
        QTest::newRow("no key pair: skipped")
            << QList<int>{5, 20} << QList<uint>{0, 3} << QList<uint>{0, 3} << "" << 20 << "" << 1;
        QTest::newRow("exchange only")
            << QList<int>{20} << QList<uint>{1} << QList<uint>{1} << "" << 20 << "" << 1;
        QTest::newRow("signature missing: ends the examination")
            << QList<int>{400, 20} << both << QList<uint>{1, 3} << "" << -999
            << "The certificate does not exist." << 1;
        QTest::newRow("read fails")
            << QList<int>{20} << QList<uint>{3} << QList<uint>{3} << "QC_ReadCert" << -999
            << "The certificate does not exist." << 1;
        QTest::newRow("directory fails") << QList<int>{20} << QList<uint>{3} << QList<uint>{3}
                                         << "QC_ReadCSPCtrl" << -999 << "" << 0;
    }

    void notice() {
        QFETCH(QList<int>, days);
        QFETCH(QList<uint>, keyPairs);
        QFETCH(QList<uint>, certs);
        QFETCH(QString, fault);
        QFETCH(int, warningDays);
        QFETCH(QString, complaint);
        QFETCH(int, certReads);
        CertWorld w;
        QVERIFY(w.ready());
        // The rows assume this 30-day period, so a container 20 days out is due and one 200 days
        // out is not.
        w.sim.setConfig(QStringLiteral("CertExpiredDays"), QStringLiteral("30"));
        std::vector<tokensim::ContainerSpec> recipes;
        for (int i = 0; i < days.size(); ++i) {
            recipes.push_back(
                container(QStringLiteral("c%1").arg(i), keyPairs[i], certs[i], days[i]));
        }
        const QByteArray reader = w.insert(QStringLiteral("notice"), recipes).toUtf8();
        // The fault applies to this reader only and makes the named call return PY_ERR_STORAGE.
        if (!fault.isEmpty()) {
            QVERIFY(w.sim.setFault(fault, PY_ERR_STORAGE, QString::fromUtf8(reader)));
        }
        // Cleared after setup so that certReads counts only the reads made for the notice.
        w.sim.clearCallLog();
        QStringList complaints;
        const QString text = noticeOf(w, reader, &complaints);
        QCOMPARE(text, warningDays == -999 ? QString::fromUtf8(kReport) : warningFor(warningDays));
        QCOMPARE(complaints, complaint.isEmpty() ? QStringList() : QStringList{complaint});
        QCOMPARE(w.sim.callCount(QStringLiteral("QC_ReadCert")), certReads);
    }

    void invalidCertificateComplains() {
        CertWorld w;
        const QString id = QStringLiteral("invalid");
        // Both containers are 20 days out, yet the expected notice is the report: the undecodable
        // first certificate yields one complaint and no warning.
        const QByteArray reader =
            w.insert(id, {container("bad", 1, 1, 20), container("later", 3, 3, 20)}).toUtf8();
        QVERIFY(w.sim.editToken(
            id, [](tokensim::Token& t) { t.containers[0].exchangeCert = "garbage"; }));
        QStringList complaints;
        QCOMPARE(noticeOf(w, reader, &complaints), QString::fromUtf8(kReport));
        QCOMPARE(complaints, QStringList{QStringLiteral("The certificate is invalid.")});
    }

    // The file time cannot hold a date before 1601; the warning still names the real one.
    void endedBefore1601() {
        CertWorld w;
        QVERIFY(w.ready());
        // The 1588 moment is negative in Unix seconds. The entry carries both the file time from
        // fileTimeFromUnix and the raw seconds, and the expected text names 1588-08-08, so the
        // date shown follows the seconds.
        const int64_t end = QDateTime(QDate(1588, 8, 8), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
        pylon::TokenExpiries expiries;
        expiries.ends.push_back({pylon::fileTimeFromUnix(end), end});
        const QString text = pylon::CertificateNoticeText(
            w.ctx.texts, kReport, expiries,
            pylon::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch()), 4096);
        QCOMPARE(text,
                 QStringLiteral(
                     "Token inserted. Your certificate has expired.\nValid until: 1588-08-08"));
    }

    // The Chinese interface keeps its wording, now from the language file.
    void chineseTexts() {
        CertWorld w;
        QVERIFY(w.ready());
        // Language 0804 switches the texts, and the expected date is built unpadded from the year,
        // month and day.
        w.sim.setConfig(QStringLiteral("Language"), QStringLiteral("0804"));
        w.sim.setConfig(QStringLiteral("CertExpiredDays"), QStringLiteral("30"));
        // c is due in 20 days; d has key pairs 3 but certificates 1, which yields the single
        // missing-certificate complaint while c's warning is still shown.
        const QByteArray reader =
            w.insert(QStringLiteral("zh"), {container("c", 3, 3, 20), container("d", 3, 1, 5)})
                .toUtf8();
        QStringList complaints;
        const QDate day = QDateTime::currentDateTime().addSecs(20 * kDay).date();
        QCOMPARE(noticeOf(w, reader, &complaints),
                 QStringLiteral("KEY插入，您证书的快要到期。\n截止日期为%1年%2月%3日。")
                     .arg(day.year())
                     .arg(day.month())
                     .arg(day.day()));
        QCOMPARE(complaints, QStringList{QStringLiteral("指定的证书不存在")});
    }

    // trustDays bounds how far the server's time may lie from the computer clock. Beyond that
    // bound the answer is set aside, timeQueried reports false, and the notice uses the computer
    // clock, so answered is the signal's value and not whether the server replied.
    void flowTakesTheServersTime_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<qlonglong>("serverUnix");
        QTest::addColumn<int>("certDays");
        QTest::addColumn<int>("trustDays");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("warned");
        const qlonglong now = QDateTime::currentSecsSinceEpoch();
        const qlonglong year2000 = 946'684'800;
        const qlonglong year2050 = 2'524'608'000;
        // The server's clock says the certificate is far from due.
        QTest::newRow("server 100 days back")
            << int(Behaviour::Answer) << now - 100 * kDay << 20 << 3650 << true << false;
        QTest::newRow("server in 2000, trusted")
            << int(Behaviour::Answer) << year2000 << 20 << 100000 << true << false;
        // After the 2036 wrap the certificate has long expired.
        QTest::newRow("server in 2050, trusted")
            << int(Behaviour::Answer) << year2050 << 400 << 100000 << true << true;
        // Implausibly far from the computer's clock: the clock decides.
        QTest::newRow("server in 2000, default trust: computer clock")
            << int(Behaviour::Answer) << year2000 << 20 << 3650 << false << true;
        // Eleven days exceeds the ten-day trust, so the computer clock decides and the 400-day
        // certificate is not due.
        QTest::newRow("server 11 days ahead, trust 10: computer clock")
            << int(Behaviour::Answer) << now + 11 * kDay << 400 << 10 << false << false;
        QTest::newRow("2 bytes: computer clock")
            << int(Behaviour::TwoBytes) << year2000 << 20 << 3650 << false << true;
        QTest::newRow("silence: computer clock")
            << int(Behaviour::Silent) << year2000 << 20 << 3650 << false << true;
    }

    void flowTakesTheServersTime() {
        QFETCH(int, behaviour);
        QFETCH(qlonglong, serverUnix);
        QFETCH(int, certDays);
        QFETCH(int, trustDays);
        QFETCH(bool, answered);
        QFETCH(bool, warned);
        CertWorld w;
        QVERIFY(w.ready());
        w.sim.setConfig(QStringLiteral("CertExpiredDays"), QStringLiteral("30"));
        const QByteArray reader =
            w.insert(QStringLiteral("flow"), {container("c", 3, 3, certDays)}).toUtf8();
        // The server sends serverUnix as RFC 868 seconds, which is the wrapped value for the 2050
        // row.
        LoopbackTimeServer server(Behaviour(behaviour), networkSecondsOf(serverUnix));
        QVERIFY(server.isListening());

        QStringList shown;
        bool onGuiThread = false;
        pylon::TimeServer timeServer = loopback(server.port());
        timeServer.trustDays = trustDays;
        // The callback records each shown text and whether it ran on the application's thread.
        CertNoticeFlow flow(w.ctx, nullptr, timeServer,
                            [&](const QByteArray&, const QString& text) {
                                shown << text;
                                onGuiThread = QThread::currentThread() == qApp->thread();
                            });
        flow.setBounds(kShort);
        QSignalSpy queried(&flow, &CertNoticeFlow::timeQueried);
        flow.start(reader, kReport);
        // The frame goes on at once; the notice follows the answer.
        QCOMPARE(flow.queriesRunning(), 1);
        QVERIFY(shown.isEmpty());
        // Waits up to 20 s for the worker's result to be delivered back and shown.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
        QVERIFY(onGuiThread);
        QCOMPARE(queried.size(), 1);
        QCOMPARE(queried.front().front().toBool(), answered);
        QCOMPARE(flow.queriesRunning(), 0);
        QCOMPARE(server.connections(), 1);
        // Recomputed from the test clock: in the 2050 row the server's date lies past the
        // certificate's end, so the expired wording is expected. When the server's time is
        // rejected, the computer clock applies and the wording is the expiring one.
        const bool expiredThen = serverUnix > QDateTime::currentSecsSinceEpoch() + certDays * kDay;
        QCOMPARE(shown.front(), warned ? warningFor(certDays, answered && expiredThen)
                                       : QString::fromUtf8(kReport));
        // A well-formed token raises no message box on any of these paths.
        QVERIFY(w.boxes->empty());
    }

    void flowWithoutServerContactsNothing() {
        CertWorld w;
        const QByteArray reader =
            w.insert(QStringLiteral("clock"), {container("c", 3, 3, 20)}).toUtf8();
        QStringList shown;
        // An unset TimeServer means no worker starts, and the notice is shown synchronously inside
        // start from the computer clock.
        CertNoticeFlow flow(w.ctx, nullptr, pylon::TimeServer{},
                            [&](const QByteArray&, const QString& text) { shown << text; });
        flow.start(reader, kReport);
        QCOMPARE(flow.queriesRunning(), 0);
        QCOMPARE(shown, QStringList{warningFor(20)});
    }

    void flowComplainsOnTheGuiThread() {
        CertWorld w;
        const QString id = QStringLiteral("complain");
        // certs 1 with key pairs 3 leaves a certificate missing, which is complained about.
        const QByteArray reader = w.insert(id, {container("c", 3, 1, 20)}).toUtf8();
        LoopbackTimeServer server(Behaviour::Answer,
                                  networkSecondsOf(QDateTime::currentSecsSinceEpoch()));
        QStringList shown;
        CertNoticeFlow flow(w.ctx, nullptr, loopback(server.port()),
                            [&](const QByteArray&, const QString& text) { shown << text; });
        flow.start(reader, kReport);
        // Complained about while reading, before the time is known.
        QCOMPARE(w.boxes->size(), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
        QCOMPARE(shown.front(), QString::fromUtf8(kReport));
        // Still one box after the notice: the complaint is not repeated when the time arrives.
        QCOMPARE(w.boxes->size(), std::size_t(1));
        QCOMPARE(w.boxes->front().text, QStringLiteral("The certificate does not exist."));
        QCOMPARE(w.boxes->front().icon, pylon::BoxIcon::Error);
        QCOMPARE(w.boxes->front().caption, w.ctx.values.WindowTitle);
    }

    // A stalling server: the token is read while it is in, and a notice for
    // a token that went (or was replaced) is never shown.
    void flowReadsAtOnceAndDropsTheTokensThatWent() {
        CertWorld w;
        QVERIFY(w.ready());
        w.sim.setConfig(QStringLiteral("CertExpiredDays"), QStringLiteral("30"));
        const QByteArray kept =
            w.insert(QStringLiteral("kept"), {container("c", 3, 3, 20)}).toUtf8();
        const QByteArray gone =
            w.insert(QStringLiteral("gone"), {container("c", 3, 3, 25)}).toUtf8();
        // A silent server keeps both queries waiting until the short read bound, which leaves time
        // to remove the tokens.
        LoopbackTimeServer server(Behaviour::Silent);
        QStringList shown;
        CertNoticeFlow flow(w.ctx, nullptr, loopback(server.port()),
                            [&](const QByteArray&, const QString& text) { shown << text; });
        flow.setBounds(kShort);
        flow.start(kept, kReport);
        flow.start(gone, kReport);
        QCOMPARE(flow.queriesRunning(), 2);
        // Both tokens leave while the server stalls; only one removal is seen.
        QVERIFY(w.sim.remove(QString::fromUtf8(kept)));
        QVERIFY(w.sim.remove(QString::fromUtf8(gone)));
        // Only gone is dropped. kept was also removed from the simulator, but its notice still
        // arrives because the flow was not told.
        flow.drop(gone);
        QTRY_COMPARE_WITH_TIMEOUT(flow.queriesRunning(), 0, 20000);
        // Delivers any queued notice before the list is checked, so a late notice for gone would
        // be caught.
        QCoreApplication::processEvents();
        // The warning still names the certificate read while the token was in.
        QCOMPARE(shown, QStringList{warningFor(20)});
        QVERIFY(w.boxes->empty());
    }

    void flowEndsPendingQueries() {
        CertWorld w;
        const QByteArray reader =
            w.insert(QStringLiteral("pending"), {container("c", 3, 3, 20)}).toUtf8();
        LoopbackTimeServer server(Behaviour::Silent);
        QStringList shown;
        {
            CertNoticeFlow flow(w.ctx, nullptr, loopback(server.port()),
                                [&](const QByteArray&, const QString& text) { shown << text; });
            flow.setBounds({60s, 60s});
            flow.start(reader, kReport);
            // Starting the same reader twice runs two separate queries.
            flow.start(reader, kReport);
            QCOMPARE(flow.queriesRunning(), 2);
            QTRY_COMPARE(server.connections(), 2);
        }  // stops and joins both workers, well before their minute
        QCoreApplication::processEvents();
        // Nothing is shown: destroying the flow discards both pending notices, and processEvents
        // flushes any that had been queued.
        QVERIFY(shown.isEmpty());
    }
};

QTEST_MAIN(TestCertExpiry)
#include "tst_certexpiry.moc"
