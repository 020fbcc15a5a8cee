// The PIN page's rules as the user meets them: the allowed length, the
// 128-byte fields, the strength bands and their ratings, the soft-keyboard
// policy, and the status shown before anything is tried.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include "app/pinchangetip.h"
#include "keyboard/softkeyboard.h"
#include "keyboard/softkeyboardkey.h"
#include "pages/cchangelabeldlg.h"
#include "pages/cchangepinpage.h"
#include "pinpageworld.h"
#include "pinsuite.h"
#include "support/pinchangetag.h"
#include "support/textsource.h"
#include "view/labelrules.h"
#include "view/passwordfield.h"
#include "view/pinrules.h"

using namespace pin_suite;

// Qt data-driven test of the PIN page. Each test slot with a "_data" partner runs once per row
// that its partner adds, and QFETCH reads that row's columns. Most tests build a fresh
// PinPageWorld and a PageWindow over its context. Each test then checks the page's widgets, labels
// and the message boxes the world recorded.
class TestPinRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    // QTest finds this slot by its name and calls it first to build the rows. It then calls
    // lengthRule once per row, with init before each call.
    void lengthRule_data();
    void lengthRule();
    void fieldsHoldAtMost128Bytes_data();
    void fieldsHoldAtMost128Bytes();
    void strengthBands_data();
    void strengthBands();
    void ratingShown_data();
    void ratingShown();
    void softKeyboardPolicy_data();
    void softKeyboardPolicy();
    void ratingsFollowTheEntries_data();
    void ratingsFollowTheEntries();
    void statusBeforeTrying_data();
    void statusBeforeTrying();
};

// Runs before every row of every test. A world that reports not ready skips that test, so no row
// runs against a missing backend.
void TestPinRules::init() {
    if (!PinPageWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// Rows are named by the byte counts of the current, new and confirmation entries. The button is
// enabled only when all three fall inside the range. For example, "13 12 12" stays disabled
// because the current PIN alone is one byte too long.
void TestPinRules::lengthRule_data() {
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<bool>("enabled");
    // MinPinLength 6, MaxPinLength 16: 6 to 12 bytes on all three.
    QTest::newRow("5 6 6") << "a1b2c"
                           << "q1w2e3"
                           << "q1w2e3" << false;
    QTest::newRow("6 6 6") << "a1b2c3"
                           << "q1w2e3"
                           << "q1w2e3" << true;
    QTest::newRow("12 12 12") << "a1b2c3d4e5f6"
                              << "q1w2e3r4t5y6"
                              << "q1w2e3r4t5y6" << true;
    QTest::newRow("13 12 12") << "a1b2c3d4e5f6g"
                              << "q1w2e3r4t5y6"
                              << "q1w2e3r4t5y6" << false;
    QTest::newRow("12 13 12") << "a1b2c3d4e5f6"
                              << "q1w2e3r4t5y6u"
                              << "q1w2e3r4t5y6" << false;
    QTest::newRow("6 6 5") << "a1b2c3"
                           << "q1w2e3"
                           << "q1w2e" << false;
    // An empty current PIN counts as zero bytes, below the minimum of six, like any short entry.
    QTest::newRow("empty old") << ""
                               << "q1w2e3"
                               << "q1w2e3" << false;
    // Bytes, not characters: six two-byte letters are 12 bytes, seven are 14.
    const QString six = QStringLiteral("\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2");
    QTest::newRow("12 bytes in 6 letters") << "a1b2c3" << six << six << true;
    // Appending U+00E4 gives seven two-byte letters in the new PIN and the confirmation, 14 bytes.
    // The current PIN stays at six ASCII bytes, so only the other two fields break the limit.
    QTest::newRow("14 bytes in 7 letters")
        << "a1b2c3" << six + QChar(0xe4) << six + QChar(0xe4) << false;
}

void TestPinRules::lengthRule() {
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(bool, enabled);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    world.configure("MaxPinLength", "16");
    PageWindow ui(world.context());
    // Before anything is typed, the change button starts out disabled.
    QVERIFY(!ui.change()->isEnabled());

    ui.fill(oldText, newText, confirmText);
    QCOMPARE(ui.change()->isEnabled(), enabled);
    // Entries of any length, too short or too long, only toggle the button and never raise a
    // message box.
    QVERIFY(world.boxes().empty());
}

// "kept" is how many characters of one kind fit in 128 bytes: 128 / 1 = 128 one-byte characters,
// and 128 / 2 = 64 two-byte ones.
void TestPinRules::fieldsHoldAtMost128Bytes_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("kept");
    QTest::newRow("one-byte characters") << "x" << 128;
    QTest::newRow("two-byte characters") << "\u00e9" << 64;
}

void TestPinRules::fieldsHoldAtMost128Bytes() {
    QFETCH(QString, character);
    QFETCH(int, kept);
    PinPageWorld world;
    PageWindow ui(world.context());
    // Five characters more than fit are typed. The field keeps exactly the first "kept" of them
    // and drops the rest without a box.
    typeKeys(ui.oldPin(), character.repeated(kept + 5));
    QCOMPARE(ui.oldPin()->secret(), character.repeated(kept));
    QVERIFY(world.boxes().empty());
}

// Maps a grade to its band: 0 is unacceptable, 1 to 3 weak, 4 and 5 medium, 6 and above strong.
void TestPinRules::strengthBands_data() {
    QTest::addColumn<uint>("grade");
    QTest::addColumn<int>("strength");
    QTest::newRow("0") << 0u << int(pylon::PinStrength::Unacceptable);
    QTest::newRow("1") << 1u << int(pylon::PinStrength::Weak);
    QTest::newRow("3") << 3u << int(pylon::PinStrength::Weak);
    QTest::newRow("4") << 4u << int(pylon::PinStrength::Medium);
    QTest::newRow("5") << 5u << int(pylon::PinStrength::Medium);
    QTest::newRow("6") << 6u << int(pylon::PinStrength::Strong);
    // Compared unsigned: a grade with the top bit set is strong, not weak.
    QTest::newRow("0x80000000") << 0x80000000u << int(pylon::PinStrength::Strong);
}

// strengthOf is checked alone, with no world or page. Both sides are cast to int so the enum
// values compare as numbers.
void TestPinRules::strengthBands() {
    QFETCH(uint, grade);
    QFETCH(int, strength);
    QCOMPARE(int(pylon::strengthOf(grade)), strength);
}

// "field" indexes the fields array in ratingShown: 0 current, 1 new, 2 confirmation. The current
// PIN rates into OLDPIN keys, while the new PIN and its confirmation both use NEWPIN keys.
void TestPinRules::ratingShown_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ratingKey");  // empty: refused as unacceptable
    // The backend grades by character classes plus a length bonus; a repeated
    // character of the minimum length gets 0.
    QTest::newRow("old, grade 3") << 0 << "aB1"
                                  << "PY_OLDPIN_LOW_PWSGRADE";
    QTest::newRow("old, grade 4") << 0 << "aB1!"
                                  << "PY_OLDPIN_MID_PWSGRADE";
    QTest::newRow("old, grade 5") << 0 << "aB1!xY2@"
                                  << "PY_OLDPIN_MID_PWSGRADE";
    QTest::newRow("old, grade 6") << 0 << "aB1!xY2@zW"
                                  << "PY_OLDPIN_HIGH_PWSGRADE";
    QTest::newRow("new, grade 3") << 1 << "aB1"
                                  << "PY_NEWPIN_LOW_PWSGRADE";
    QTest::newRow("new, grade 6") << 1 << "aB1!xY2@zW"
                                  << "PY_NEWPIN_HIGH_PWSGRADE";
    QTest::newRow("confirmation, grade 4") << 2 << "aB1!"
                                           << "PY_NEWPIN_MID_PWSGRADE";
    // The current PIN is what the token holds: an unacceptable grade (an
    // initial "12345678") rates weak instead of being refused.
    QTest::newRow("old, grade 0") << 0 << "12345678"
                                  << "PY_OLDPIN_LOW_PWSGRADE";
    QTest::newRow("new, grade 0") << 1 << "aaaaaa"
                                  << "";
    QTest::newRow("confirmation, grade 0") << 2 << "zzzzzzz"
                                           << "";
}

void TestPinRules::ratingShown() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, ratingKey);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    PageWindow ui(world.context());
    // The order here must match the "field" column of the data rows.
    pylon::PasswordField* fields[] = {ui.oldPin(), ui.newPin(), ui.confirm()};
    // The other two hold acceptable entries that must survive.
    const QString other = QStringLiteral("Other-7");
    for (int i = 0; i < 3; ++i) {
        if (i != field) {
            fields[i]->setSecret(other);
        }
    }
    // Any boxes raised while the other two fields were filled are dropped. What follows then
    // counts only the boxes from the entry under test.
    world.clearBoxes();

    // The confirmation's rating takes the new PIN's place, so a new PIN is
    // shown rated when its confirmation matches it.
    if (field == 1 && !ratingKey.isEmpty()) {
        fields[2]->setSecret(text);
    }
    fields[field]->setSecret(text);
    // A refused entry raises exactly one warning box with the grade error and empties the field it
    // was typed into.
    if (ratingKey.isEmpty()) {
        QCOMPARE(world.boxes().size(), std::size_t(1));
        QCOMPARE(world.boxes()[0].text, world.text("PY_ERROR_PWSGRADE"));
        QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
        QVERIFY(fields[field]->secret().isEmpty());
    } else {
        QVERIFY(world.boxes().empty());
        // The current PIN rates into its own label. The new PIN and the confirmation share
        // newPinRatingLabel.
        const char* label = field == 0 ? "oldPinRatingLabel" : "newPinRatingLabel";
        QCOMPARE(ui.label(label), world.text(ratingKey.toLatin1().constData()));
        QCOMPARE(fields[field]->secret(), text);
    }
    QCOMPARE(fields[0]->secret(), field == 0 ? fields[0]->secret() : other);
    // The other fields are checked only when the tested field is the current PIN or the entry was
    // refused. For a rated new PIN, the confirmation was overwritten with the same text a few
    // lines above.
    if (field == 0 || ratingKey.isEmpty()) {
        for (int i = 1; i < 3; ++i) {
            if (i != field) {
                QCOMPARE(fields[i]->secret(), other);
            }
        }
    }
}

// "mode" is written to SoftKeyBoardMode. In mode 1, digits are refused with PY_NUMFORMSKBM while
// letters pass. Mode 2 refuses any key with PY_FULLFORMSKBM, and mode 0 accepts everything.
void TestPinRules::softKeyboardPolicy_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusalKey");  // empty: accepted
    QTest::newRow("numeric mode, digits from the keys") << 1 << "12"
                                                        << "PY_NUMFORMSKBM";
    QTest::newRow("numeric mode, letters from the keys") << 1 << "ab"
                                                         << "";
    QTest::newRow("full mode, anything from the keys") << 2 << "a"
                                                       << "PY_FULLFORMSKBM";
    QTest::newRow("no soft keyboard") << 0 << "12"
                                      << "";
}

void TestPinRules::softKeyboardPolicy() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, refusalKey);
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", QString::number(mode));
    PageWindow ui(world.context());

    typeKeys(ui.newPin(), typed);
    if (refusalKey.isEmpty()) {
        QVERIFY(world.boxes().empty());
        QCOMPARE(ui.newPin()->secret(), typed);
    } else {
        // The first key is refused and the field emptied; so is the next one.
        QCOMPARE(world.boxes().size(), std::size_t(typed.size()));
        QCOMPARE(world.boxes()[0].text, world.text(refusalKey.toLatin1().constData()));
        QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
        QVERIFY(ui.newPin()->secret().isEmpty());
    }
}

// An empty key means the label must be empty. In the third row the new PIN alone would rate
// medium, but its high-rated confirmation decides the shared label.
void TestPinRules::ratingsFollowTheEntries_data() {
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<QString>("oldKey");  // empty: no rating shown
    QTest::addColumn<QString>("newKey");
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << "";
    QTest::newRow("new PIN alone") << ""
                                   << "aB1!"
                                   << ""
                                   << ""
                                   << "PY_NEWPIN_MID_PWSGRADE";
    QTest::newRow("confirmation rated over the new PIN") << ""
                                                         << "aB1!"
                                                         << "aB1!xY2@zW"
                                                         << ""
                                                         << "PY_NEWPIN_HIGH_PWSGRADE";
    QTest::newRow("current PIN alone") << "aB1"
                                       << ""
                                       << ""
                                       << "PY_OLDPIN_LOW_PWSGRADE"
                                       << "";
}

// All three fields are first filled with a strong entry so both labels hold a rating. The test
// then shows that replacing or clearing the entries replaces or clears those labels.
void TestPinRules::ratingsFollowTheEntries() {
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(QString, oldKey);
    QFETCH(QString, newKey);
    PinPageWorld world;
    PageWindow ui(world.context());
    const QString strong = QStringLiteral("aB1!xY2@zW");
    ui.fill(strong, strong, strong);
    QVERIFY(!ui.label("oldPinRatingLabel").isEmpty());
    QVERIFY(!ui.label("newPinRatingLabel").isEmpty());

    ui.confirm()->setSecret(confirmText);
    ui.newPin()->setSecret(newText);
    ui.oldPin()->setSecret(oldText);
    // An empty key maps to an empty QString, so rows with no rating expect a blank label rather
    // than a looked-up text.
    const auto shown = [&world](const QString& key) {
        return key.isEmpty() ? QString() : world.text(key.toLatin1().constData());
    };
    QCOMPARE(ui.label("oldPinRatingLabel"), shown(oldKey));
    QCOMPARE(ui.label("newPinRatingLabel"), shown(newKey));
    QVERIFY(world.boxes().empty());

    // Activation leaves no rating behind.
    ui.fill(strong, strong, strong);
    // Activating the page clears both rating labels even though all three fields still hold the
    // strong entry.
    ui.page->OnSetActive();
    QVERIFY(ui.label("oldPinRatingLabel").isEmpty());
    QVERIFY(ui.label("newPinRatingLabel").isEmpty());
}

// "retries" is what the inserted token reports as attempts left; a count of 0 is the locked case.
void TestPinRules::statusBeforeTrying_data() {
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("locked");
    QTest::newRow("five attempts left") << 5 << false;
    QTest::newRow("one attempt left") << 1 << false;
    QTest::newRow("locked") << 0 << true;
}

// DeviceName is set on the context before the page is built, so the locked message can name the
// device.
void TestPinRules::statusBeforeTrying() {
    QFETCH(int, retries);
    QFETCH(bool, locked);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    world.configure("MaxPinLength", "16");
    world.insertToken(retries);
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    // isVisible is true only for a label inside a shown window, so the window is shown before the
    // locked label's visibility is compared.
    ui.window.show();

    // The attempts label is the looked-up text followed directly by the count. With five retries,
    // for example, it ends in "5".
    QCOMPARE(ui.label("attemptsLeftLabel"), world.text("IDS_RETRYNUM") + QString::number(retries));
    // The label shows 6 to 12 bytes although MaxPinLength is 16, the same bounds the length rule
    // enforces.
    QCOMPARE(ui.label("allowedLengthLabel"), world.text("IDS_PIN_LENGTH") + QStringLiteral(" 6 ") +
                                                 world.text("IDS_PIN_LENGTH_TO") +
                                                 QStringLiteral(" 12 ") +
                                                 world.text("IDS_PIN_LENGTH_UNIT"));
    auto* lockedLabel = ui.page->findChild<QLabel*>(QStringLiteral("pinLockedLabel"));
    QCOMPARE(lockedLabel->isVisible(), locked);
    if (locked) {
        QCOMPARE(lockedLabel->text(), world.text("IDS_USER_PIN_LOCKED") +
                                          QStringLiteral(" TestKey ") +
                                          world.text("IDS_TO_CONTACTOR"));
    }
    // A locked token disables all three fields.
    for (pylon::PasswordField* field : {ui.oldPin(), ui.newPin(), ui.confirm()}) {
        QCOMPARE(field->isEnabled(), !locked);
    }
    // The new PIN "n3w-Pin8" is 8 bytes, inside the 6 to 12 range. A locked page keeps the button
    // disabled even when it is given the token's own PIN.
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    QCOMPARE(ui.change()->isEnabled(), !locked);
    QVERIFY(world.boxes().empty());
}

// Runs every test of the suite with the caller's arguments and returns qExec's result, which is 0
// when no test failed.
int runPinRules(int argc, char** argv) {
    TestPinRules suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_pinrules.moc"
