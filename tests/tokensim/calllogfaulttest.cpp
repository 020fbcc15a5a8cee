/*
 * Tests the call log and fault injection that both backend libraries share, through a
 * TokenSimFixture rebuilt before every test. Entry points are resolved from the loaded libraries
 * and called like the tool calls them. The fixture's store is then checked through callLog,
 * callLogText, token and callCount. setFault makes an entry point return a chosen code without
 * doing its work, either for every reader or for one reader. A fault for one reader wins over a
 * fault for all readers, and clearFaults or the CLI "fault --clear" removes faults.
 */
#include "calllogfaulttest.h"

#include <QFile>

#include <array>

using pylon::test::TokenSimFixture;
using tokensim::TokenSpec;

void CallLogFaultTest::initTestCase() {
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void CallLogFaultTest::init() {
    // A fresh fixture per test keeps tokens, faults and logs from leaking between tests.
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void CallLogFaultTest::cleanup() {
    sim.reset();
}

void CallLogFaultTest::callLogNamesCallsNotSecrets() {
    RESOLVE(rel, QC_VerifyUserPin);
    RESOLVE(rel, QC_ChangeUserPin);
    RESOLVE(rel, QC_WriteLabel);
    RESOLVE(rel, QRGetDefaultUserPin);
    RESOLVE(qlc, QLGetDevState);
    TokenSpec recipe;
    recipe.pin = "Secret-Pin-1";
    const QByteArray reader = sim->insertNew(recipe, "Log Reader").toUtf8();
    QVERIFY(sim->setConfig("DefaultUserPin", "Default-Pin-9"));
    uint8_t left = 0;
    uint32_t state = 0;
    std::array<char, PYLON_DEFAULT_PIN_LEN> pin{};
    QCOMPARE(QLGetDevState(reader, &state), PY_OK);
    QCOMPARE(QC_VerifyUserPin(0, reader, "Wrong-Guess-7", &left), PY_ERR_WRONG_PIN);
    QCOMPARE(QC_ChangeUserPin(0, reader, "Secret-Pin-1", "Next-Secret-2", &left), PY_OK);
    QCOMPARE(QC_WriteLabel(0, reader, "Next-Secret-2", "Label-Text", &left), PY_OK);
    QCOMPARE(QRGetDefaultUserPin(pin.data()), PY_OK);

    const auto calls = sim->callLog();
    // One record per call, in call order, and the device-library call is logged together with the
    // other library's calls.
    QCOMPARE(calls.size(), 5);
    const QStringList names{"QLGetDevState", "QC_VerifyUserPin", "QC_ChangeUserPin",
                            "QC_WriteLabel", "QRGetDefaultUserPin"};
    const QList<quint32> results{PY_OK, PY_ERR_WRONG_PIN, PY_OK, PY_OK, PY_OK};
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].entry, names[i]);
        // QRGetDefaultUserPin takes no reader, so its record has an empty reader field.
        QCOMPARE(calls[i].reader, i < 4 ? QStringLiteral("Log Reader") : QString());
        QCOMPARE(calls[i].result, results[i]);
    }
    const QByteArray text = sim->callLogText();
    // The text form writes the result as tab-separated eight-digit hex.
    QVERIFY(text.contains("\t0x8800003D\n"));
    // No PIN, old or new, wrong or default, and no label text may reach the log; only names,
    // readers and results do.
    for (const char* secret :
         {"Secret-Pin-1", "Wrong-Guess-7", "Next-Secret-2", "Default-Pin-9", "Label-Text"}) {
        QVERIFY2(!text.contains(secret), secret);
    }
}

void CallLogFaultTest::callLogFromConfigKey() {
    RESOLVE(rel, QRGetHWName);
    const QString path = sim->stateDir() + "/configured.log";
    // Clearing the variable makes the CallLog config key the only log target.
    qunsetenv("TOKENSIM_CALL_LOG");  // the fixture restores it
    QVERIFY(sim->setConfig("CallLog", path));
    std::array<char, PYLON_TITLE_LEN> name{};
    QCOMPARE(QRGetHWName(name.data()), PY_OK);
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // One line per call: entry, reader (empty here), then the result, separated by tabs.
    QCOMPARE(log.readAll(), QByteArray("QRGetHWName\t\t0x00000000\n"));
    // Calls go to the configured file instead of the fixture's own log.
    QVERIFY(sim->callLogText().isEmpty());
}

void CallLogFaultTest::faultReplacesTheWork_data() {
    QTest::addColumn<quint32>("code");
    QTest::newRow("wrong-PIN code without a PIN check") << quint32{PY_ERR_WRONG_PIN};
    QTest::newRow("storage failure") << quint32{PY_ERR_STORAGE};
    // Even a success code from a fault skips the work, so the label must stay unchanged.
    QTest::newRow("success without writing") << quint32{PY_OK};
}

void CallLogFaultTest::faultReplacesTheWork() {
    QFETCH(quint32, code);
    RESOLVE(rel, QC_WriteLabel);
    TokenSpec recipe;
    recipe.label = "Original";
    const QString id = sim->createToken(recipe);
    const QByteArray reader = sim->insert(id).toUtf8();
    QVERIFY(sim->setFault("QC_WriteLabel", code));
    uint8_t left = 0xEE;
    QCOMPARE(QC_WriteLabel(0, reader, "12345678", "Changed", &left), code);
    QCOMPARE(sim->token(id)->label, QStringLiteral("Original"));
    // The retry counter stays at 6 even for the wrong-PIN code, which shows that no PIN check ran.
    QCOMPARE(sim->token(id)->userPin.retries, 6);
    // The faulted call is still logged, with the injected code as its result.
    QCOMPARE(sim->callLog().last().result, code);

    QVERIFY(sim->clearFaults());
    QCOMPARE(QC_WriteLabel(0, reader, "12345678", "Changed", &left), PY_OK);
    QCOMPARE(sim->token(id)->label, QStringLiteral("Changed"));
}

void CallLogFaultTest::faultForOneReaderOnly() {
    RESOLVE(rel, QC_GetHWApp);
    const QByteArray a = sim->insertNew({}, "A").toUtf8();
    const QByteArray b = sim->insertNew({}, "B").toUtf8();
    // Through the real command, as a test script would.
    const auto cli = sim->runCli({"fault", "QC_GetHWApp", "0x88000064", "--reader", "A"});
    QCOMPARE(cli.exitCode, 0);
    uint32_t flags = 0;
    QCOMPARE(QC_GetHWApp(0, a, &flags), PY_ERR_STORAGE);
    QCOMPARE(QC_GetHWApp(0, b, &flags), PY_OK);
    // Reader B runs the real work and gets the flags value 1.
    QCOMPARE(flags, 1u);
    // A reader's own fault beats one for all readers.
    QVERIFY(sim->setFault("QC_GetHWApp", PY_ERR_NOT_FOUND));
    QCOMPARE(QC_GetHWApp(0, a, &flags), PY_ERR_STORAGE);
    QCOMPARE(QC_GetHWApp(0, b, &flags), PY_ERR_NOT_FOUND);
    // A plain --clear removes the reader-scoped fault and the fault for all readers alike.
    QCOMPARE(sim->runCli({"fault", "--clear"}).exitCode, 0);
    QCOMPARE(QC_GetHWApp(0, a, &flags), PY_OK);
}

void CallLogFaultTest::faultInDeviceLibrary() {
    RESOLVE(qlc, QLListReaders);
    RESOLVE(qlc, QLConnectDev);
    RESOLVE(rel, QRGetPWSGrade);
    const QByteArray reader = sim->insertNew().toUtf8();
    QVERIFY(sim->setFault("QLListReaders", PY_ERR_TOO_MANY_TOKENS));
    QVERIFY(sim->setFault("QLConnectDev", PY_ERR_NO_TOKEN, QString::fromUtf8(reader)));
    // QRGetPWSGrade returns a rating rather than a status, so the fault forces a rating of 0
    // regardless of the password.
    QVERIFY(sim->setFault("QRGetPWSGrade", 0));  // a forced rating, for the PIN page
    uint32_t length = 77, count = 77;
    PYHANDLE handle = 0;
    QCOMPARE(QLListReaders(nullptr, &length, &count), PY_ERR_TOO_MANY_TOKENS);
    QCOMPARE(length, 77u);  // untouched: the work did not run
    QCOMPARE(QLConnectDev(reader, &handle), PY_ERR_NO_TOKEN);
    // The handle keeps its 0, so no connection was made.
    QCOMPARE(handle, PYHANDLE{0});
    QCOMPARE(QRGetPWSGrade("Abc123x!Yz", 2000), 0u);
    // A faulted call still counts toward the per-reader call count.
    QCOMPARE(sim->callCount("QLConnectDev", QString::fromUtf8(reader)), 1);
}
