/*
 * Checks the view's decision helpers as plain function calls, plus two widget-level checks: the
 * UTF-8 byte-limit validator on a real QLineEdit, and window centring against the work area. Most
 * checks are data-driven. Each _data slot declares columns and adds named rows, and the matching
 * slot reads one row with QFETCH and compares a single helper call against the expected column.
 * The helpers get every input as an argument, so no token, reader or shown window is needed,
 * except for the centring check, which only moves an unshown QWidget.
 */
#include "tst_logic.h"

#include "typing.h"

#include "platform/windowcentre.h"
#include "view/bytelimitvalidator.h"
#include "view/currenttoken.h"
#include "view/deviceinfotexts.h"
#include "view/devicelister.h"
#include "view/labelrules.h"
#include "view/pageset.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <random>

using pylon::SheetPage;
using Pages = std::vector<SheetPage>;
// Registers the vector of SheetPage with the meta-type system; without it Pages could not be an
// addColumn type or be read back by QFETCH.
Q_DECLARE_METATYPE(Pages)

void TestViewLogic::pagesFollowFlags_data() {
    QTest::addColumn<int>("deviceCount");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<Pages>("pages");
    const Pages all{SheetPage::DeviceInfo, SheetPage::Pin, SheetPage::Cert, SheetPage::Web};
    const Pages withPin{SheetPage::DeviceInfo, SheetPage::Pin};
    const Pages deviceOnly{SheetPage::DeviceInfo};
    // With a device count of 0 the flags are ignored: the same 5 that yields every page with one
    // token yields only the device page here.
    QTest::newRow("no token, flags left from before") << 0 << 5u << deviceOnly;
    // The rows show bit value 1 brings the certificate and web pages, and bit value 4 brings the
    // PIN page. Value 2 alone brings neither.
    QTest::newRow("cert app") << 1 << 1u << all;
    QTest::newRow("user app only") << 1 << 4u << withPin;
    QTest::newRow("both") << 1 << 5u << all;
    QTest::newRow("no app") << 1 << 0u << deviceOnly;
    QTest::newRow("bit 1 alone is no user app") << 1 << 2u << deviceOnly;
    // The two special flag values give only the device page, even with two devices present.
    QTest::newRow("failed query") << 2 << CurrentToken::kFlagsUnknown << deviceOnly;
    QTest::newRow("contact first") << 2 << CurrentToken::kFlagsContactFirst << deviceOnly;
    // Extra high bits beside 4 still give the PIN page, and three devices count as a token just
    // like one.
    QTest::newRow("high bits with user app") << 3 << (0x100u | 4u) << withPin;
}

void TestViewLogic::pagesFollowFlags() {
    QFETCH(int, deviceCount);
    QFETCH(uint, flags);
    QFETCH(Pages, pages);
    QCOMPARE(pylon::pagesFor(deviceCount, flags), pages);
}

void TestViewLogic::activePageAfterSelection_data() {
    QTest::addColumn<int>("deviceCount");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("activePageIndex");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("expected");
    // The expected value is the page index to switch to, or -1 for keeping the current page.
    // Without a token or a user app it is 0, whatever index was remembered.
    QTest::newRow("no token: device page") << 0 << 5u << 2 << 1 << 0;
    QTest::newRow("no user app: device page") << 1 << 0u << 1 << 1 << 0;
    // Remembered index 2 of 4 pages is in range, so 2 is returned. In the next row index 2 with
    // only 2 pages is out of range, so -1.
    QTest::newRow("user app: remembered page") << 1 << 5u << 2 << 4 << 2;
    QTest::newRow("remembered page gone: keep current") << 1 << 4u << 2 << 2 << -1;
    QTest::newRow("negative index: keep current") << 1 << 4u << -1 << 2 << -1;
}

void TestViewLogic::activePageAfterSelection() {
    QFETCH(int, deviceCount);
    QFETCH(uint, flags);
    QFETCH(int, activePageIndex);
    QFETCH(int, pageCount);
    QFETCH(int, expected);
    QCOMPARE(pylon::pageToActivate(deviceCount, flags, activePageIndex, pageCount), expected);
}

// Each name is inserted at the index sortedPosition gives for the list built so far. Five shuffles
// from the fixed seed 7 repeat on every run, and all must end in the same order. So ties such as
// "Beta" and "beta" must be broken the same way whatever order they arrive in.
void TestViewLogic::readerOrder() {
    // Case is ignored; names equal but for case still get one fixed order.
    const QStringList expected{"alpha 1", "Alpha 2", "Beta", "beta", "BETA 3", "gamma", "Zeta"};
    QStringList arrival = expected;
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(arrival.begin(), arrival.end(), shuffle);
        QStringList sorted;
        for (const QString& name : arrival) {
            sorted.insert(pylon::sortedPosition(sorted, name), name);
        }
        QCOMPARE(sorted, expected);
    }
}

void TestViewLogic::okRule_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("pinLength");
    QTest::addColumn<int>("minPin");
    QTest::addColumn<int>("maxPin");
    QTest::addColumn<bool>("enabled");
    // An 8-byte label is always acceptable, so the PIN rows test only the PIN bounds.
    const QString eight(8, QLatin1Char('x'));
    // The label must be 1 to 32 UTF-8 bytes. Sixteen U+00E9 are 32 bytes and pass, while eleven
    // U+6C49 are 33 bytes and fail.
    QTest::newRow("both empty") << QString() << 0 << 6 << 16 << false;
    QTest::newRow("empty label") << QString() << 8 << 6 << 16 << false;
    QTest::newRow("one-byte label") << "L" << 8 << 6 << 16 << true;
    QTest::newRow("32-byte label") << QString(32, 'l') << 8 << 6 << 16 << true;
    QTest::newRow("33-byte label") << QString(33, 'l') << 8 << 6 << 16 << false;
    QTest::newRow("16 two-byte chars") << QString(16, QChar(0xE9)) << 8 << 6 << 16 << true;
    QTest::newRow("11 three-byte chars") << QString(11, QChar(0x6C49)) << 8 << 6 << 16 << false;
    // The PIN length must lie between minPin and maxPin - 4. With 6 and 16 that range is 6 to 12,
    // so 12 passes and 13 fails.
    QTest::newRow("PIN below minimum") << eight << 5 << 6 << 16 << false;
    QTest::newRow("PIN at minimum") << eight << 6 << 6 << 16 << true;
    QTest::newRow("PIN at maximum - 4") << eight << 12 << 6 << 16 << true;
    QTest::newRow("PIN at maximum - 3") << eight << 13 << 6 << 16 << false;
    QTest::newRow("PIN at maximum") << eight << 16 << 6 << 16 << false;
    // A maximum of 3 leaves a top of -1, so even an empty PIN fails. In the next row a maximum of
    // 4 leaves 0, which an empty PIN meets against a negative minimum.
    QTest::newRow("maximum below 4: nothing fits") << eight << 0 << 0 << 3 << false;
    QTest::newRow("negative minimum, empty PIN") << eight << 0 << -5 << 4 << true;
    // Subtracting 4 from INT32_MIN cannot be represented, and the row requires a refusal rather
    // than a wrapped large maximum.
    QTest::newRow("lowest maximum does not wrap") << eight << 8 << 0 << INT32_MIN << false;
}

void TestViewLogic::okRule() {
    QFETCH(QString, label);
    QFETCH(int, pinLength);
    QFETCH(int, minPin);
    QFETCH(int, maxPin);
    QFETCH(bool, enabled);
    QCOMPARE(
        pylon::labelDialogAcceptable(label, QString(pinLength, QLatin1Char('1')), minPin, maxPin),
        enabled);
}

void TestViewLogic::labelRow_data() {
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("canChange");
    QTest::newRow("0: other application") << 0u << "other"
                                          << "" << false;
    QTest::newRow("0x40000000: refresh") << CurrentToken::kFlagsUnknown << "refresh"
                                         << "" << false;
    QTest::newRow("0x80000000: contact first") << CurrentToken::kFlagsContactFirst << "contact"
                                               << "" << false;
    QTest::newRow("1: label") << 1u << "row"
                              << "MyKey" << true;
    QTest::newRow("5: label") << 5u << "row"
                              << "MyKey" << true;
    // 0xC0000000 holds both special bits, yet it shows the label. The special values are matched
    // as whole values, not as single bits.
    QTest::newRow("0xC0000000: label") << 0xC0000000u << "row"
                                       << "MyKey" << true;
}

void TestViewLogic::labelRow() {
    QFETCH(uint, flags);
    QFETCH(QString, caption);
    QFETCH(QString, label);
    QFETCH(bool, canChange);
    // The three kept texts are distinct words, so each row's caption shows which one labelRowFor
    // picked.
    const KeptTexts kept{"contact", "other", "refresh"};
    const pylon::LabelRow row = pylon::labelRowFor(flags, "MyKey", kept, "row");
    QCOMPARE(row.caption, caption);
    QCOMPARE(row.label, label);
    QCOMPARE(row.canChange, canChange);
}

// serialTextFor shows the card identifier only when it is 1 to 62 bytes long. Empty identifiers
// and ones of 63 or more bytes fall back to the given text.
void TestViewLogic::serialChoice_data() {
    QTest::addColumn<QByteArray>("cardIdentifier");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QByteArray() << "SERIAL";
    QTest::newRow("1 char") << QByteArray("C") << "C";
    QTest::newRow("62 chars") << QByteArray(62, 'c') << QString(62, 'c');
    QTest::newRow("63 chars") << QByteArray(63, 'c') << "SERIAL";
    QTest::newRow("255 chars") << QByteArray(255, 'c') << "SERIAL";
}

void TestViewLogic::serialChoice() {
    QFETCH(QByteArray, cardIdentifier);
    QFETCH(QString, shown);
    QCOMPARE(pylon::serialTextFor(cardIdentifier, "SERIAL"), shown);
}

void TestViewLogic::sizeText_data() {
    QTest::addColumn<uint>("size");
    QTest::addColumn<QString>("text");
    // Zero yields an empty string rather than "0 bytes". Other sizes are printed as unsigned
    // decimals followed by a space and the unit.
    QTest::newRow("zero stays empty") << 0u << "";
    QTest::newRow("plain") << 65536u << "65536 bytes";
    // Values from 0x80000000 up must print as large positive numbers, not as negative signed ones.
    QTest::newRow("2 GiB") << 0x80000000u << "2147483648 bytes";
    QTest::newRow("3 GiB") << 0xC0000000u << "3221225472 bytes";
    QTest::newRow("largest") << 0xFFFFFFFFu << "4294967295 bytes";
}

void TestViewLogic::sizeText() {
    QFETCH(uint, size);
    QFETCH(QString, text);
    QCOMPARE(pylon::sizeTextFor(size, "bytes"), text);
}

void TestViewLogic::fieldsRefuseBytesBeyondLimit_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    // The rows imply a 32-byte limit. A 33rd ASCII byte is refused, a two-byte character on 31
    // bytes is refused, and on 30 bytes it fits exactly.
    QTest::newRow("33rd ASCII byte") << QString(32, 'a') << "b" << QString(32, 'a');
    QTest::newRow("two-byte char on 31 bytes")
        << QString(31, 'a') << QString(QChar(0xE9)) << QString(31, 'a');
    QTest::newRow("two-byte char on 30 bytes")
        << QString(30, 'a') << QString(QChar(0xE9)) << QString(30, 'a') + QChar(0xE9);
    // Each U+6C49 is three bytes: ten make 30, and the eleventh would make 33, so only ten stay.
    QTest::newRow("three-byte chars stop at 30 bytes")
        << QString() << QString(11, QChar(0x6C49)) << QString(10, QChar(0x6C49));
}

void TestViewLogic::fieldsRefuseBytesBeyondLimit() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QLineEdit field;
    field.setValidator(new pylon::Utf8ByteLimitValidator(pylon::kLabelMaxBytes, &field));
    field.setText(start);
    // Puts the cursor at the end without selecting, so typed text is appended instead of replacing
    // the start text.
    field.end(false);
    // typeText sends one key event per character, so the validator judges each insertion on its
    // own.
    typeText(&field, typed);
    QCOMPARE(field.text(), result);
    QVERIFY(field.text().toUtf8().size() <= pylon::kLabelMaxBytes);
}

void TestViewLogic::windowStaysInTheWorkArea_data() {
    // Width and height are thousandths of the work area, so 1500 means one and a half times its
    // size.
    QTest::addColumn<QSize>("size");  // in parts of the work area's size, per mille
    QTest::newRow("smaller: centred") << QSize(500, 500);
    QTest::newRow("wider than the area") << QSize(1500, 500);
    QTest::newRow("taller than the area") << QSize(500, 1500);
}

void TestViewLogic::windowStaysInTheWorkArea() {
    QFETCH(QSize, size);
    QWidget window;
    const QRect area = pylon::workArea(&window);
    QVERIFY(!area.isEmpty());
    window.resize(area.width() * size.width() / 1000, area.height() * size.height() / 1000);
    // Starts far above and left of the area, so the check fails unless centreOnDesktop actually
    // moves the window.
    window.move(area.left() - 5000, area.top() - 5000);
    pylon::centreOnDesktop(&window);
    const QRect placed = window.frameGeometry();
    // Even a window larger than the area must keep its top-left corner inside it.
    QVERIFY(placed.left() >= area.left() && placed.top() >= area.top());
    if (size.width() <= 1000 && size.height() <= 1000) {
        QVERIFY(area.contains(placed));
        // Integer halving tolerates a one-pixel centre difference only within the same pair, e.g.
        // 100 and 101 both give 50.
        QCOMPARE(placed.center().x() / 2, area.center().x() / 2);
        QCOMPARE(placed.center().y() / 2, area.center().y() / 2);
    }
}
