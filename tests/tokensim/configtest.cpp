/*
 * Exercises the configuration getters against values written through the fixture's setConfig:
 * built-in defaults, overrides, hex INI integers, rereading on each call, truncation into fixed
 * buffers on UTF-8 character boundaries, the PIN grade from QRGetPWSGrade and the digit check of
 * QRIsInputNumber. Each test binds the entry points it calls with RESOLVE, and init gives every
 * test and data row a fresh fixture.
 */
#include "configtest.h"

#include <array>

using pylon::test::TokenSimFixture;

void ConfigTest::initTestCase() {
    QVERIFY2(backend.loaded(), qPrintable(backend.errorString()));
}

void ConfigTest::init() {
    sim = std::make_unique<TokenSimFixture>();
    QVERIFY(sim->isValid());
}

void ConfigTest::cleanup() {
    sim.reset();
}

void ConfigTest::defaultsAndOverrides() {
    RESOLVE(rel, QRGetHWName);
    RESOLVE(rel, QRGetPinLen);
    RESOLVE(rel, QRGetSoftKeyBoardMode);
    RESOLVE(rel, QRGetCertExpiredDays);
    RESOLVE(rel, QRGetMsnType);
    // Zero-filled buffer of the size the name getter writes into.
    std::array<char, PYLON_TITLE_LEN> name{};
    int32_t minimum = 0, maximum = 0, mode = -1, msn = -1;
    uint32_t days = 0;
    QCOMPARE(QRGetHWName(name.data()), PY_OK);
    QCOMPARE(QRGetPinLen(&minimum, &maximum), PY_OK);
    QCOMPARE(QRGetSoftKeyBoardMode(&mode), PY_OK);
    QCOMPARE(QRGetCertExpiredDays(&days), PY_OK);
    QCOMPARE(QRGetMsnType(&msn), PY_OK);
    // Built-in defaults, before any configuration is set.
    QCOMPARE(QByteArray(name.data()), QByteArray("Pylon Key"));
    QCOMPARE(minimum, 6);
    QCOMPARE(maximum, 16);
    QCOMPARE(mode, 0);
    QCOMPARE(days, 30u);
    QCOMPARE(msn, 1);

    QVERIFY(sim->setConfig("HWName", "Test Key"));
    QVERIFY(sim->setConfig("MinPinLength", "4"));
    QVERIFY(sim->setConfig("SoftKeyBoardMode", "2"));
    QVERIFY(sim->setConfig("CertExpiredDays", "0x10"));  // INI integers take hex too
    QCOMPARE(QRGetHWName(name.data()), PY_OK);
    QCOMPARE(QRGetPinLen(&minimum, &maximum), PY_OK);
    QCOMPARE(QRGetSoftKeyBoardMode(&mode), PY_OK);
    QCOMPARE(QRGetCertExpiredDays(&days), PY_OK);
    QCOMPARE(QByteArray(name.data()), QByteArray("Test Key"));
    QCOMPARE(minimum, 4);
    // Only MinPinLength was changed, so the maximum keeps its default of 16.
    QCOMPARE(maximum, 16);
    QCOMPARE(mode, 2);
    // "0x10" is read as 16.
    QCOMPARE(days, 16u);
}

void ConfigTest::valuesAreReadAtEveryCall() {
    RESOLVE(rel, QRGetVerifyPINTime);
    uint32_t ms = 0;
    for (const char* value : {"250", "4000"}) {
        QVERIFY(sim->setConfig("VerifyPINTime", value));
        QCOMPARE(QRGetVerifyPINTime(&ms), PY_OK);
        QCOMPARE(ms, QByteArray(value).toUInt());
    }
    QVERIFY(sim->unsetConfig("VerifyPINTime"));
    QCOMPARE(QRGetVerifyPINTime(&ms), PY_OK);
    // Once the key is removed, the getter falls back to the default of 1000.
    QCOMPARE(ms, 1000u);
}

void ConfigTest::textsAreCutOnCharacterBoundary() {
    RESOLVE(rel, QRGetUserTitle);
    RESOLVE(rel, QRGetDefaultUserPin);
    // "ab" and 25 three-byte characters: 77 bytes for a 64-byte buffer.
    const QString title = "ab" + QString(25, QChar(0x6C49));
    QVERIFY(sim->setConfig("UserTitle", title));
    std::array<char, PYLON_TITLE_LEN + 8> buffer;
    // Fill with '#' so any write past the allowed length shows up.
    buffer.fill('#');
    QCOMPARE(QRGetUserTitle(buffer.data()), PY_OK);
    const QByteArray got(buffer.data());
    QCOMPARE(got.size(), 62);  // 2 + 20 * 3; a 21st character would need byte 65
    // The first 22 characters: "ab" and 20 of the three-byte ones.
    QCOMPARE(QString::fromUtf8(got), title.left(22));
    // Bytes beyond PYLON_TITLE_LEN must stay untouched.
    QVERIFY(std::all_of(buffer.begin() + PYLON_TITLE_LEN, buffer.end(),
                        [](char c) { return c == '#'; }));

    QVERIFY(sim->setConfig("DefaultUserPin", QString(200, 'p')));
    std::array<char, PYLON_DEFAULT_PIN_LEN + 8> pin;
    pin.fill('#');
    QCOMPARE(QRGetDefaultUserPin(pin.data()), PY_OK);
    // 200 characters are cut to PYLON_DEFAULT_PIN_LEN - 1, leaving room for the terminator.
    QCOMPARE(QByteArray(pin.data()), QByteArray(PYLON_DEFAULT_PIN_LEN - 1, 'p'));
    // The byte after the buffer's declared size keeps its sentinel.
    QCOMPARE(pin[PYLON_DEFAULT_PIN_LEN], '#');
}

// Grade 0 is expected for weak patterns of full length, such as one repeated digit or a six-digit
// run; 1 is expected for empty or still-short input. Higher grades grow with the number of
// character classes and with length: "abc123xy" has two classes in 8 characters and gets 3, and
// "12345679" is a run broken at its last digit, so it is rated as 8 plain digits and gets 2.
void ConfigTest::pinGrade_data() {
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<uint32_t>("grade");
    QTest::newRow("empty") << QByteArray() << 1u;
    QTest::newRow("one repeated digit") << QByteArray("111111") << 0u;
    QTest::newRow("ascending digits") << QByteArray("123456") << 0u;
    QTest::newRow("descending digits") << QByteArray("654321") << 0u;
    QTest::newRow("ascending letters") << QByteArray("abcdefgh") << 0u;
    QTest::newRow("repeated, still being typed") << QByteArray("11111") << 1u;
    QTest::newRow("ascending, still being typed") << QByteArray("12345") << 1u;
    QTest::newRow("digits, short") << QByteArray("135792") << 1u;
    QTest::newRow("digits, 8") << QByteArray("13579246") << 2u;
    QTest::newRow("two classes, 8") << QByteArray("abc123xy") << 3u;
    QTest::newRow("three classes, 8") << QByteArray("Abc123xy") << 4u;
    QTest::newRow("four classes, 8") << QByteArray("Abc123x!") << 5u;
    QTest::newRow("four classes, 10") << QByteArray("Abc123x!Yz") << 6u;
    QTest::newRow("four classes, 12") << QByteArray("Abc123x!Yz9#") << 7u;
    QTest::newRow("run broken once") << QByteArray("1234567") + "9" << 2u;
}

void ConfigTest::pinGrade() {
    QFETCH(QByteArray, pin);
    QFETCH(uint32_t, grade);
    RESOLVE(rel, QRGetPWSGrade);
    QCOMPARE(QRGetPWSGrade(pin.constData(), 2000), grade);
}

// With the minimum lowered to 4, "1111" is long enough to be rated as a weak pattern, "111" is
// still being typed, and a null PIN grades like an empty one.
void ConfigTest::pinGradeFollowsMinimumLength() {
    RESOLVE(rel, QRGetPWSGrade);
    QVERIFY(sim->setConfig("MinPinLength", "4"));
    QCOMPARE(QRGetPWSGrade("1111", 2000), 0u);
    QCOMPARE(QRGetPWSGrade("111", 2000), 1u);
    QCOMPARE(QRGetPWSGrade(nullptr, 2000), 1u);
}

void ConfigTest::inputNumber_data() {
    QTest::addColumn<QByteArray>("text");
    // Separates a null pointer from an empty text: both rows hold a null QByteArray, but
    // constData() of it still points to an empty string.
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<int>("expected");
    QTest::newRow("null") << QByteArray() << true << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("letters") << QByteArray("abcdef") << false << 0;
    // One ASCII digit anywhere is enough for 1.
    QTest::newRow("one digit at the end") << QByteArray("abcde9") << false << 1;
    QTest::newRow("digits") << QByteArray("246810") << false << 1;
    // A full-width digit is not counted as a digit.
    QTest::newRow("full-width digit only") << QString(QChar(0xFF11)).toUtf8() << false << 0;
}

void ConfigTest::inputNumber() {
    QFETCH(QByteArray, text);
    QFETCH(bool, isNull);
    QFETCH(int, expected);
    RESOLVE(rel, QRIsInputNumber);
    QCOMPARE(QRIsInputNumber(isNull ? nullptr : text.constData()), expected);
}
