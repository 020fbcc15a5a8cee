/*
 * Qt Test cases that drive the PIN-change page and the label dialog against a simulated token
 * backend. Each test builds a fresh PinPageWorld, sets configuration keys such as MinPinLength or
 * SoftKeyBoardMode, and only then constructs a PageWindow on the world's context. The test then
 * enters text with physical key events (typeKeys) or with setSecret/fill and clicks or keys the
 * page's buttons. The world records every message box and every simulated library call, and the
 * checks read those records together with field contents, labels and enabled states. Data-driven
 * tests pair each `_data` slot with columns that the test slot reads back through QFETCH.
 */
#include "app/pinchangetip.h"
#include "keyboard/softkeyboard.h"
#include "keyboard/softkeyboardkey.h"
#include "pages/cchangelabeldlg.h"
#include "pages/cchangepinpage.h"
#include "pinpageworld.h"
#include "support/pinchangetag.h"
#include "support/textsource.h"
#include "view/labelrules.h"
#include "view/passwordfield.h"
#include "view/pinrules.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr const char* kSection = "ChangePINPage";

// Physical keystrokes, one character at a time.
void typeKeys(QWidget* widget, const QString& text) {
    // Each character gets its own press and release carrying the character as text with
    // Qt::Key_unknown, so the field sees text input that has no recognised key code. This is how
    // the tests look like a physical keyboard to the soft-keyboard policy, which judges every
    // event on its own.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

// Qt Test runs every private slot as a test and calls init before each one. For a data-driven
// slot, the slot runs once per row of its `_data` table.
class TestPinPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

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
    void softKeyboardTypingAccepted();
    void mismatchCallsNothing();
    void wrongOldPin();
    void lockedByTheChange();
    void lockReportedByTheLibrary();
    void successWritesTagAndSilencesReminder();
    void failedTagWriteIsSilent();
    void changeDoesNotReenter();
    void otherFailures_data();
    void otherFailures();
    void enterRunsChangeButHidesOnHide();
    void activationEmptiesWithoutComplaint();
    void keyboardOpensOncePlacedOnScreen();
    void passwordFieldEditing_data();
    void passwordFieldEditing();
    void fieldsNamedByTheirCaptions();
    void ratingsFollowTheEntries_data();
    void ratingsFollowTheEntries();
    void editingKeysAreNotInput_data();
    void editingKeysAreNotInput();
    void clickingAFieldRestoresTheKeyboard();
    void hidingEmptiesThePins();
    void statusBeforeTrying_data();
    void statusBeforeTrying();
};

void TestPinPage::init() {
    // The world is built only to ask whether the simulated backend exists. When it does not, QSKIP
    // marks the test skipped instead of failed.
    if (!PinPageWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// Each row gives the current, new and confirmation entries and whether the change button ends up
// enabled. Byte counts are the UTF-8 lengths of the entries, for example "a1b2c" is 5 bytes and
// falls below the lower bound of 6.
void TestPinPage::lengthRule_data() {
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<bool>("enabled");
    // MinPinLength 6, MaxPinLength 16: 6 to 12 bytes on all three.
    QTest::newRow("5 6 6") << "a1b2c"
                           << "q1w2e3"
                           << "q1w2e3" << false;
    // The lower bound is inclusive: 6 bytes in all three fields enable the button.
    QTest::newRow("6 6 6") << "a1b2c3"
                           << "q1w2e3"
                           << "q1w2e3" << true;
    QTest::newRow("12 12 12") << "a1b2c3d4e5f6"
                              << "q1w2e3r4t5y6"
                              << "q1w2e3r4t5y6" << true;
    // A 13-byte current PIN disables the button even though MaxPinLength is 16, because the page's
    // upper bound here is 12.
    QTest::newRow("13 12 12") << "a1b2c3d4e5f6g"
                              << "q1w2e3r4t5y6"
                              << "q1w2e3r4t5y6" << false;
    QTest::newRow("12 13 12") << "a1b2c3d4e5f6"
                              << "q1w2e3r4t5y6u"
                              << "q1w2e3r4t5y6" << false;
    // The confirmation is measured too. Matching old and new entries do not enable the button
    // while the confirmation is 5 bytes.
    QTest::newRow("6 6 5") << "a1b2c3"
                           << "q1w2e3"
                           << "q1w2e" << false;
    // An empty current PIN counts as too short, not as a field that has yet to be filled.
    QTest::newRow("empty old") << ""
                               << "q1w2e3"
                               << "q1w2e3" << false;
    // Bytes, not characters: six two-byte letters are 12 bytes, seven are 14.
    const QString six = QStringLiteral("\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2");
    // Six letters in the U+00E0 to U+00EB range take two UTF-8 bytes each, for 12 bytes, which
    // sits exactly on the upper bound.
    QTest::newRow("12 bytes in 6 letters") << "a1b2c3" << six << six << true;
    QTest::newRow("14 bytes in 7 letters")
        << "a1b2c3" << six + QChar(0xe4) << six + QChar(0xe4) << false;
}

// Checks that the length rule alone decides the change button's state and that breaking the rule
// is silent.
void TestPinPage::lengthRule() {
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(bool, enabled);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    world.configure("MaxPinLength", "16");
    PageWindow ui(world.context());
    // A freshly built page starts with the button disabled, so the later comparison shows the
    // fill's effect and not a default.
    QVERIFY(!ui.change()->isEnabled());

    ui.fill(oldText, newText, confirmText);
    QCOMPARE(ui.change()->isEnabled(), enabled);
    // A length failure never raises a box. It only keeps the button disabled.
    QVERIFY(world.boxes().empty());
}

// The limit is in bytes: 128 one-byte characters, or 64 characters that take two bytes each.
void TestPinPage::fieldsHoldAtMost128Bytes_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("kept");
    QTest::newRow("one-byte characters") << "x" << 128;
    QTest::newRow("two-byte characters") << "\u00e9" << 64;
}

void TestPinPage::fieldsHoldAtMost128Bytes() {
    QFETCH(QString, character);
    QFETCH(int, kept);
    PinPageWorld world;
    PageWindow ui(world.context());
    // Five characters past the limit are typed so that the test sees the overflow dropped, not
    // merely the limit reached.
    typeKeys(ui.oldPin(), character.repeated(kept + 5));
    QCOMPARE(ui.oldPin()->secret(), character.repeated(kept));
    QVERIFY(world.boxes().empty());
}

// Grade bands as checked: 0 is unacceptable, 1 to 3 weak, 4 and 5 medium, and 6 and above strong.
void TestPinPage::strengthBands_data() {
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

// Both sides are cast to int so that QCOMPARE compares the enumerators as plain integers.
void TestPinPage::strengthBands() {
    QFETCH(uint, grade);
    QFETCH(int, strength);
    QCOMPARE(int(pylon::strengthOf(grade)), strength);
}

// The field index follows the order of the `fields` array in ratingShown: 0 is the current PIN, 1
// the new PIN and 2 the confirmation. The key names the text expected in that field's rating
// label.
void TestPinPage::ratingShown_data() {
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
    // A confirmation at grade 4 shows the medium text in the new PIN's rating label, because the
    // page has no rating label of the confirmation's own.
    QTest::newRow("confirmation, grade 4") << 2 << "aB1!"
                                           << "PY_NEWPIN_MID_PWSGRADE";
    // The current PIN is what the token holds: an unacceptable grade (an
    // initial "12345678") rates weak instead of being refused.
    QTest::newRow("old, grade 0") << 0 << "12345678"
                                  << "PY_OLDPIN_LOW_PWSGRADE";
    // Grade 0 is refused for the new PIN and for the confirmation, in contrast to the current-PIN
    // row above.
    QTest::newRow("new, grade 0") << 1 << "aaaaaa"
                                  << "";
    QTest::newRow("confirmation, grade 0") << 2 << "zzzzzzz"
                                           << "";
}

// Puts one entry into one field and checks either its rating label or its refusal, and that the
// other fields keep their entries.
void TestPinPage::ratingShown() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, ratingKey);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    PageWindow ui(world.context());
    // Keep this order in step with the field indices in ratingShown_data.
    pylon::PasswordField* fields[] = {ui.oldPin(), ui.newPin(), ui.confirm()};
    // The other two hold acceptable entries that must survive.
    const QString other = QStringLiteral("Other-7");
    // The untouched fields are filled before the tested one, so any clearing that the tested entry
    // causes would show up in them.
    for (int i = 0; i < 3; ++i) {
        if (i != field) {
            fields[i]->setSecret(other);
        }
    }
    // Boxes raised while setting up are dropped, so the count below covers only the tested entry.
    world.clearBoxes();

    // The confirmation's rating takes the new PIN's place, so a new PIN is
    // shown rated when its confirmation matches it.
    if (field == 1 && !ratingKey.isEmpty()) {
        fields[2]->setSecret(text);
    }
    fields[field]->setSecret(text);
    // A refused entry gives exactly one warning box with the grade-error text, and its field is
    // emptied.
    if (ratingKey.isEmpty()) {
        QCOMPARE(world.boxes().size(), std::size_t(1));
        QCOMPARE(world.boxes()[0].text, world.text("PY_ERROR_PWSGRADE"));
        QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
        QVERIFY(fields[field]->secret().isEmpty());
    } else {
        QVERIFY(world.boxes().empty());
        // Field 0 has its own rating label. Both the new PIN and the confirmation report through
        // newPinRatingLabel.
        const char* label = field == 0 ? "oldPinRatingLabel" : "newPinRatingLabel";
        QCOMPARE(ui.label(label), world.text(ratingKey.toLatin1().constData()));
        QCOMPARE(fields[field]->secret(), text);
    }
    // Whenever the tested field is not the current PIN, the current PIN must still hold the filler
    // entry.
    QCOMPARE(fields[0]->secret(), field == 0 ? fields[0]->secret() : other);
    if (field == 0 || ratingKey.isEmpty()) {
        for (int i = 1; i < 3; ++i) {
            if (i != field) {
                QCOMPARE(fields[i]->secret(), other);
            }
        }
    }
}

// Mode 1 is the numeric soft keyboard and mode 2 the full one; mode 0 runs without a soft
// keyboard. The refusal key names the warning text expected for physical typing.
void TestPinPage::softKeyboardPolicy_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusalKey");  // empty: accepted
    // In numeric mode, digits must come from the soft keyboard, so digits from the physical keys
    // are refused.
    QTest::newRow("numeric mode, digits from the keys") << 1 << "12"
                                                        << "PY_NUMFORMSKBM";
    // Numeric mode leaves letters to the physical keyboard, so these are accepted.
    QTest::newRow("numeric mode, letters from the keys") << 1 << "ab"
                                                         << "";
    // In full mode every character must come from the soft keyboard.
    QTest::newRow("full mode, anything from the keys") << 2 << "a"
                                                       << "PY_FULLFORMSKBM";
    QTest::newRow("no soft keyboard") << 0 << "12"
                                      << "";
}

// Types on the physical keyboard into the new PIN field under each soft-keyboard mode.
void TestPinPage::softKeyboardPolicy() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, refusalKey);
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", QString::number(mode));
    PageWindow ui(world.context());

    typeKeys(ui.newPin(), typed);
    // An accepted entry shows no box and keeps the typed text whole.
    if (refusalKey.isEmpty()) {
        QVERIFY(world.boxes().empty());
        QCOMPARE(ui.newPin()->secret(), typed);
    } else {
        // The first key is refused and the field emptied; so is the next one.
        QCOMPARE(world.boxes().size(), std::size_t(typed.size()));
        // Only the first box's text and icon are checked. The count above already shows that each
        // refused key raised its own box.
        QCOMPARE(world.boxes()[0].text, world.text(refusalKey.toLatin1().constData()));
        QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
        QVERIFY(ui.newPin()->secret().isEmpty());
    }
}

// In full mode, a click on a soft-keyboard key reaches the field, while physical typing is still
// refused afterwards.
void TestPinPage::softKeyboardTypingAccepted() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "2");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    // The window is shown and activated first, so that setting the focus on the field can open the
    // soft keyboard.
    ui.showActive();
    ui.newPin()->setFocus();
    // qobject_cast yields null if the stored window is not a CSoftKeyboard, and the QVERIFY below
    // then fails the test cleanly.
    auto* keyboard = qobject_cast<CSoftKeyboard*>(ctx.keyboard.SoftKeyboardWindow.data());
    QVERIFY(keyboard);
    QCOMPARE(keyboard->mode(), pylon::SoftKeyboardMode::Full);

    QTest::mouseClick(keyboard->key(1107), Qt::LeftButton);  // "S"
    // QTRY_COMPARE keeps polling until the field holds the key's character, instead of requiring
    // it the moment the click returns.
    QTRY_COMPARE(ui.newPin()->secret(), QStringLiteral("s"));
    QVERIFY(world.boxes().empty());
    // The flag went down after the full pass: the physical keyboard is refused again.
    QVERIFY(!ctx.keyboard.SoftKeyboardInput);
    // One physical "x" after the soft-key input gives one full-mode refusal.
    typeKeys(ui.newPin(), QStringLiteral("x"));
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("PY_FULLFORMSKBM"));
}

// A new PIN and confirmation that differ are caught before any token call is made.
void TestPinPage::mismatchCallsNothing() {
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    // kPin is the token's current PIN. The two new entries differ only in their last character.
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin7");
    // The button must already be enabled, which shows that the mismatch is caught at the click and
    // not by the length rule.
    QVERIFY(ui.change()->isEnabled());
    // The call log and the boxes are cleared after the fill, so the checks cover only what the
    // click does.
    world.sim().clearCallLog();
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    // One warning with the mismatch text, after which both new entries are emptied and the current
    // PIN is kept. The emptied entries are also why the button is disabled again.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_NEW_PIN_NOT_EQUAL"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    QVERIFY(!ui.change()->isEnabled());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    // The filtered list equals the whole log only if every logged call was a LngLoadString, that
    // is, no token call was made.
    QCOMPARE(ui.oldPin()->secret(), QLatin1String(PinPageWorld::kPin));
    // Only the message's text was looked up.
    QCOMPARE(world.sim().calledEntries().filter(QStringLiteral("LngLoadString")),
             world.sim().calledEntries());
}

// A wrong current PIN on a token with 5 attempts reports 4 attempts left and keeps the new
// entries.
void TestPinPage::wrongOldPin() {
    PinPageWorld world;
    // insertToken's argument is the number of attempts the token starts with.
    world.insertToken(5);
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill("wr0ng-Pin", "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    // The expected text is the PIN error, a newline, the attempts caption, the digit 4 (5 attempts
    // minus the failed one) and the prompt text.
    const QString expected = world.text("IDS_USER_PIN_ERR") + QLatin1Char('\n') +
                             world.text("IDS_RETRYNUM") + QLatin1Char('4') +
                             world.text("IDS_RETRYNUMPROMPTING");
    QCOMPARE(world.boxes()[0].text, expected);
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    // Only the current PIN is emptied. That empty entry now breaks the length rule, which is why
    // the button is disabled.
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("n3w-Pin8"));
    // The page writes the new count back into the shared token state.
    QCOMPARE(ctx.token.UserPinRetries, 4);
    QVERIFY(!ui.change()->isEnabled());
}

// Using up the last attempt locks the page as soon as the failure is reported.
void TestPinPage::lockedByTheChange() {
    PinPageWorld world;
    // One attempt left, so the wrong PIN below brings the count to zero.
    world.insertToken(1);
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    // Before the attempt the fields are enabled, so the disabled state below comes from the lock.
    QVERIFY(ui.oldPin()->isEnabled());
    ui.fill("wr0ng-Pin", "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    // The last attempt goes: the library says wrong or locked, and the page
    // then shows the lock at once.
    QTest::mouseClick(ui.change(), Qt::LeftButton);
    // Only the icon of the single box is checked. The lock itself is checked through the label and
    // the disabled controls.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    const QString locked = world.text("IDS_USER_PIN_LOCKED") + QStringLiteral(" TestKey ") +
                           world.text("IDS_TO_CONTACTOR");
    // The lock text is the locked caption, the device name set above with a space on each side,
    // and the contact text.
    QCOMPARE(ui.label("pinLockedLabel"), locked);
    // All three fields and the button are disabled together.
    QVERIFY(!ui.oldPin()->isEnabled() && !ui.newPin()->isEnabled() && !ui.confirm()->isEnabled());
    QVERIFY(!ui.change()->isEnabled());
}

// A lock error from the library, with the correct current PIN, is reported in a box and leaves the
// entries alone.
void TestPinPage::lockReportedByTheLibrary() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    // Fault injection makes the next QC_ChangeUserPin return PY_ERR_PIN_LOCKED. setFault returns
    // false if the fault cannot be installed.
    QVERIFY(world.sim().setFault("QC_ChangeUserPin", PY_ERR_PIN_LOCKED));
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    // The box carries the same device-name lock text that the page's lock label uses.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_USER_PIN_LOCKED") +
                                        QStringLiteral(" TestKey ") +
                                        world.text("IDS_TO_CONTACTOR"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    // After a lock the entries stay as they were.
    QCOMPARE(ui.oldPin()->secret(), QLatin1String(PinPageWorld::kPin));
    // The confirmation keeps its entry too, not only the current PIN.
    QCOMPARE(ui.confirm()->secret(), QStringLiteral("n3w-Pin8"));
}

// After a successful change the page reports success, clears the form, writes the PIN-change tag
// and verifies the new PIN. Afterwards the change reminder stays silent.
void TestPinPage::successWritesTagAndSilencesReminder() {
    PinPageWorld world;
    // Six attempts and a zero PIN tag. With this tag, CheckPinChangeTip reports a reminder.
    world.insertToken(6, tokensim::PinTag::Zero);
    AppContext& ctx = world.context();
    const QByteArray reader(PinPageWorld::kReader);
    // Before the change the reminder speaks, so its silence below means something.
    QVERIFY(pylon::CheckPinChangeTip(ctx.api, ctx.texts, ctx.boxes, ctx.token, reader).reminded);
    // The page is built only after the reminder check, so the check runs against the token's
    // starting state.
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    // Success shows one box with no icon, then all three fields are emptied and the button is
    // disabled.
    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_CHANGE_USER_PIN_SUCCESS"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::None);
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    QVERIFY(!ui.change()->isEnabled());

    // After the change, the first byte of the tag stored under "pin-token" is 1.
    const auto flag = world.sim().pinFlag(QStringLiteral("pin-token"));
    QVERIFY(flag && !flag->isEmpty());
    QCOMPARE(int(flag->at(0)), 1);
    // Receives the remaining-attempts count from the verify call. Its value is not checked.
    uint8_t left = 0;
    // The token now accepts the new PIN, so the change really reached it.
    QCOMPARE(ctx.api.QC_VerifyUserPin(0, reader.constData(), "n3w-Pin8", &left), PY_OK);
    world.clearBoxes();
    QVERIFY(!pylon::CheckPinChangeTip(ctx.api, ctx.texts, ctx.boxes, ctx.token, reader).reminded);
    QVERIFY(world.boxes().empty());
}

// When writing the tag fails after a good change, the change stands and the user sees only the
// success.
void TestPinPage::failedTagWriteIsSilent() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    // Only QC_WriteFile fails, so the PIN change itself goes through.
    QVERIFY(world.sim().setFault("QC_WriteFile", PY_ERR_STORAGE));
    // The call log is cleared after the fill, so the counts below cover only the click.
    world.sim().clearCallLog();
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    // The change stands and only its success is reported; the counter is
    // read before the change and not again.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_CHANGE_USER_PIN_SUCCESS"));
    // The attempts counter is read once, before the change.
    QCOMPARE(world.sim().callCount("QC_GetUserPinRetryNum"), 1);
    // The tag write is attempted exactly once and is not retried after the failure.
    QCOMPARE(world.sim().callCount("QC_WriteFile"), 1);
    QVERIFY(ui.newPin()->secret().isEmpty());
    uint8_t left = 0;
    // The new PIN verifies although the tag write failed.
    QCOMPARE(ctx.api.QC_VerifyUserPin(0, PinPageWorld::kReader, "n3w-Pin8", &left), PY_OK);
}

// A second change request that arrives while the result box is open is ignored.
void TestPinPage::changeDoesNotReenter() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    // The call log is cleared so the count below covers only the two OnChangePin calls.
    world.sim().clearCallLog();
    // The result box is up when another Enter asks for the change again.
    int boxes = 0;
    // The responder answers every box in place of a user. The first time it is called, it asks for
    // the change again from inside the open box.
    ctx.boxes.setResponder([&](const pylon::BoxRequest&) {
        if (boxes++ == 0) {
            ui.page->OnChangePin();
        }
        return pylon::BoxAnswer::Ok;
    });

    // The outer change runs. The nested request inside its box must not start another one.
    ui.page->OnChangePin();
    // One box in all, so the nested request showed nothing.
    QCOMPARE(boxes, 1);
    // The token's change entry point ran once.
    QCOMPARE(world.sim().callCount("QC_ChangeUserPin"), 1);
}

// Each row chooses how the change fails: the reader is removed, or the change entry point returns
// a storage error.
void TestPinPage::otherFailures_data() {
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("messageKey");
    QTest::newRow("token removed during the change") << true << "IDS_TOKEN_REMOVED";
    QTest::newRow("failure with the token present") << false << "IDS_CHANGE_USER_PIN_FAIL";
}

// Failures other than a wrong PIN or a lock keep the entries and the enabled button, so the user
// can try again.
void TestPinPage::otherFailures() {
    QFETCH(bool, removed);
    QFETCH(QString, messageKey);
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    // The reader is removed after the fill, so the page still had a token while the form was
    // filled.
    if (removed) {
        QVERIFY(world.sim().remove(QLatin1String(PinPageWorld::kReader)));
    } else {
        QVERIFY(world.sim().setFault("QC_ChangeUserPin", PY_ERR_STORAGE));
    }
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text(messageKey.toLatin1().constData()));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("n3w-Pin8"));
    // The button stays enabled because every entry was kept.
    QVERIFY(ui.change()->isEnabled());
}

// Enter in a PIN field runs the change. Enter on the hide button only minimises the window.
void TestPinPage::enterRunsChangeButHidesOnHide() {
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.showActive();
    // The entries differ, so the change hits the mismatch path without making a token call.
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin7");
    world.clearBoxes();

    // Enter in a field is the change command (here it meets the mismatch).
    QTest::keyClick(ui.confirm(), Qt::Key_Return);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_NEW_PIN_NOT_EQUAL"));
    QVERIFY(ui.window.isVisible());

    // Refilled because the mismatch emptied the new entries. This time they match, so a change
    // would reach the token.
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.sim().clearCallLog();
    world.clearBoxes();
    // Enter goes to the focused button, so the hide button is given the focus first.
    ui.hide()->setFocus();
    QTest::keyClick(ui.hide(), Qt::Key_Return);
    QVERIFY(ui.window.isMinimized());  // an ordinary window: Hide minimises it
    // No box and no change call, so the Enter on Hide did not also run the change.
    QVERIFY(world.boxes().empty());
    QCOMPARE(world.sim().callCount("QC_ChangeUserPin"), 0);
}

// Activating the page empties the form, resets the captions and records the page index, all
// without a box.
void TestPinPage::activationEmptiesWithoutComplaint() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "2");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ctx.keyboard.SoftKeyboardInput = true;
    ui.fill("aB1!xY2@", "q1w2e3r4", "q1w2e3r4");
    ctx.token.ActivePageIndex = 0;
    world.clearBoxes();

    // Called directly, as the page's container would call it when the page becomes current.
    ui.page->OnSetActive();
    QVERIFY(world.boxes().empty());
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    // Activation sets the shared active-page index to 1, replacing the 0 set above.
    QCOMPARE(ctx.token.ActivePageIndex, 1);
    // Each caption shows its own text key after activation.
    QCOMPARE(ui.label("oldPinCaptionLabel"), world.text("IDS_OLD_USER_PIN"));
    QCOMPARE(ui.label("newPinCaptionLabel"), world.text("IDS_NEW_USER_PIN"));
    QCOMPARE(ui.label("confirmPinCaptionLabel"), world.text("IDS_CONFIRM_NEW_USER_PIN"));
    QCOMPARE(ui.change()->text(), world.text("IDS_CHANGE_USER_PIN"));
    // With the fields emptied, the length rule keeps the button disabled.
    QVERIFY(!ui.change()->isEnabled());
}

// Giving a field the focus opens the soft keyboard once and places it on the screen. Closing it
// with a key lets the next focus open a new one.
void TestPinPage::keyboardOpensOncePlacedOnScreen() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "1");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.oldPin()->setFocus();
    QPointer<QWidget> first = ctx.keyboard.SoftKeyboardWindow;
    QVERIFY(first);
    // The shared state records the keyboard as shown and the page's window as the window its input
    // is for.
    QVERIFY(ctx.keyboard.SoftKeyboardShown);
    QCOMPARE(ctx.keyboard.KeyboardTargetWindow.data(), &ui.window);
    // The field stays its window's focus (offscreen, the platform activates
    // the keyboard window anyway).
    QCOMPARE(ui.window.focusWidget(), ui.oldPin());
    // The keyboard's whole frame, title bar included, lies inside the screen's available area.
    QVERIFY(ui.window.screen()->availableGeometry().contains(first->frameGeometry()));
    // A copy of the digit arrangement, compared after the second open request.
    const pylon::DigitCodes arrangement = ctx.keyboard.DigitCodes;

    // Opening while shown does nothing: same window, same arrangement.
    ui.newPin()->setFocus();
    // An open request while the keyboard is shown keeps the same window and the same digit
    // arrangement, and the focus stays on the new field.
    ui.page->ShowSoftKeyboard();
    QCOMPARE(ctx.keyboard.SoftKeyboardWindow.data(), first.data());
    QVERIFY(ctx.keyboard.DigitCodes == arrangement);
    QCOMPARE(ui.window.focusWidget(), ui.newPin());

    // Esc closes it; the next field focus opens a new one.
    QTest::mouseClick(static_cast<CSoftKeyboard*>(first.data())->key(1020), Qt::LeftButton);
    // The shown flag drops as soon as the key is clicked.
    QVERIFY(!ctx.keyboard.SoftKeyboardShown);
    // QTRY_VERIFY waits for the window object to be destroyed, not merely hidden.
    QTRY_VERIFY(first.isNull());
    // Back in the page's window, the field's focus opens a new one.
    ui.showActive();
    // Focusing a field after the close opens a fresh keyboard window.
    ui.oldPin()->setFocus();
    QVERIFY(ctx.keyboard.SoftKeyboardWindow);
    QVERIFY(ctx.keyboard.SoftKeyboardShown);
}

// Each row lists editing steps and the entry the field holds afterwards. The field keeps the real
// text while showing only bullets.
void TestPinPage::passwordFieldEditing_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("entry");
    // t:<text> types keys, k:<key> presses an editing key, set:/clear go
    // through the line edit's own setters.
    QTest::newRow("typed") << QStringList{"t:abc"} << "abc";
    // Two Lefts put the cursor between "b" and "c", so Backspace removes "b".
    QTest::newRow("backspace in the middle")
        << QStringList{"t:abcd", "k:Left", "k:Left", "k:Backspace"} << "acd";
    QTest::newRow("delete at the start") << QStringList{"t:abcd", "k:Home", "k:Delete"} << "bcd";
    // Home and two Shift+Right select "ab", and typing "xy" replaces the selection.
    QTest::newRow("typing over a selection")
        << QStringList{"t:abcd", "k:Home", "k:ShiftRight", "k:ShiftRight", "t:xy"} << "xycd";
    QTest::newRow("insert in the middle") << QStringList{"t:ad", "k:Left", "t:bc"} << "abcd";
    // After Backspace, Undo does not bring the "c" back.
    QTest::newRow("undo brings nothing back")
        << QStringList{"t:abc", "k:Backspace", "k:Undo"} << "ab";
    QTest::newRow("the edit's clear() empties") << QStringList{"t:abc", "clear"} << "";
    QTest::newRow("the edit's setText() becomes the entry") << QStringList{"set:q1"} << "q1";
}

// Runs the steps on a standalone field and checks both its entry and its masked display.
void TestPinPage::passwordFieldEditing() {
    QFETCH(QStringList, steps);
    QFETCH(QString, entry);
    QWidget window;
    // The window owns the field, so the field is deleted with the window at the end of the test.
    auto* field = new pylon::PasswordField(pylon::kPinFieldMaxBytes, &window);
    // Steps run in order and share one field, so the cursor and selection carry over from step to
    // step.
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("t:"))) {
            QTest::keyClicks(field, step.mid(2));
        } else if (step == QLatin1String("k:Left")) {
            QTest::keyClick(field, Qt::Key_Left);
        } else if (step == QLatin1String("k:Home")) {
            QTest::keyClick(field, Qt::Key_Home);
        } else if (step == QLatin1String("k:ShiftRight")) {
            QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
        } else if (step == QLatin1String("k:Backspace")) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (step == QLatin1String("k:Delete")) {
            QTest::keyClick(field, Qt::Key_Delete);
        } else if (step == QLatin1String("k:Undo")) {
            QTest::keySequence(field, QKeySequence::Undo);
        } else if (step == QLatin1String("clear")) {
            field->clear();
        } else if (step.startsWith(QLatin1String("set:"))) {
            field->setText(step.mid(4));
        } else {
            // An unknown step fails the test and prints the step's text.
            QFAIL(qPrintable(step));
        }
    }
    // The entry matches the expected text, whether it came from typing or from the line edit's own
    // setters.
    QCOMPARE(field->secret(), entry);
    // The edit itself holds one bullet per character, nothing else.
    QCOMPARE(field->text(), QString(entry.size(), pylon::PasswordField::kBullet));
}

// Each PIN field and each field of the label dialog has its caption as its accessible name and as
// its label relation. All five captions differ.
void TestPinPage::fieldsNamedByTheirCaptions() {
    PinPageWorld world;
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    // The dialog's fields are found by object name, since the test has no other access to them.
    CChangeLabelDlg dialog(ctx, &ui.window);
    const std::pair<QWidget*, QString> named[] = {
        {ui.oldPin(), world.text("IDS_OLD_USER_PIN")},
        {ui.newPin(), world.text("IDS_NEW_USER_PIN")},
        {ui.confirm(), world.text("IDS_CONFIRM_NEW_USER_PIN")},
        {dialog.findChild<QWidget*>(QStringLiteral("pinLineEdit")),
         ctx.texts.text("ChangeLabelDlg", "IDC_STATIC_PIN")},
        {dialog.findChild<QWidget*>(QStringLiteral("labelLineEdit")),
         ctx.texts.text("ChangeLabelDlg", "IDC_STATIC_LABEL")},
    };
    QStringList names;
    for (const auto& [field, caption] : named) {
        // A missing field or an empty caption fails here, so the name checks below cannot pass by
        // comparing empty strings.
        QVERIFY(field && !caption.isEmpty());
        // Qt's accessibility layer builds the interface that assistive tools would see for the
        // field.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        // Labelled by its caption, as screen readers look it up.
        const auto labels = iface->relations(QAccessible::Label);
        // At least one label relation must exist. Only the first one is compared.
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first().first->text(QAccessible::Name), caption);
        names << caption;
    }
    // Five distinct captions remain after removing duplicates, so no two fields share a name.
    names.removeDuplicates();
    QCOMPARE(names.size(), 5);
}

// Each row gives the three entries and the rating text expected in each label. An empty key means
// that label is cleared.
void TestPinPage::ratingsFollowTheEntries_data() {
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
    // The new PIN alone would rate medium, but the confirmation's grade 6 is what the new PIN's
    // label shows.
    QTest::newRow("confirmation rated over the new PIN") << ""
                                                         << "aB1!"
                                                         << "aB1!xY2@zW"
                                                         << ""
                                                         << "PY_NEWPIN_HIGH_PWSGRADE";
    // A current PIN at grade 3 shows the low text, while the empty new entries leave the new PIN's
    // label blank.
    QTest::newRow("current PIN alone") << "aB1"
                                       << ""
                                       << ""
                                       << "PY_OLDPIN_LOW_PWSGRADE"
                                       << "";
}

// Rating labels are recomputed from whatever the fields now hold, including when a field is
// emptied.
void TestPinPage::ratingsFollowTheEntries() {
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(QString, oldKey);
    QFETCH(QString, newKey);
    PinPageWorld world;
    PageWindow ui(world.context());
    const QString strong = QStringLiteral("aB1!xY2@zW");
    // Strong entries fill both labels first, so a label that is blank later has been cleared and
    // was not merely never set.
    ui.fill(strong, strong, strong);
    QVERIFY(!ui.label("oldPinRatingLabel").isEmpty());
    QVERIFY(!ui.label("newPinRatingLabel").isEmpty());

    // The fields are set from the confirmation back to the current PIN.
    ui.confirm()->setSecret(confirmText);
    ui.newPin()->setSecret(newText);
    ui.oldPin()->setSecret(oldText);
    // Turns a text key into the expected label text. An empty key expects an empty label.
    const auto shown = [&world](const QString& key) {
        return key.isEmpty() ? QString() : world.text(key.toLatin1().constData());
    };
    // Both labels match the row, with no box raised along the way.
    QCOMPARE(ui.label("oldPinRatingLabel"), shown(oldKey));
    QCOMPARE(ui.label("newPinRatingLabel"), shown(newKey));
    QVERIFY(world.boxes().empty());

    // Activation leaves no rating behind.
    ui.fill(strong, strong, strong);
    // Activation clears both labels even after strong entries.
    ui.page->OnSetActive();
    QVERIFY(ui.label("oldPinRatingLabel").isEmpty());
    QVERIFY(ui.label("newPinRatingLabel").isEmpty());
}

// Rows for the numeric (1) and full (2) modes, each starting from the entry "3141592".
void TestPinPage::editingKeysAreNotInput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("left");  // what the current PIN field holds after them
    // Backspace at the end removes the "2".
    const QList<int> backspace{Qt::Key_Backspace};
    // Home then Delete removes the leading "3".
    const QList<int> homeDelete{Qt::Key_Home, Qt::Key_Delete};
    // Pure cursor moves change nothing.
    const QList<int> moves{Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
    // The row names are prefixed with the mode, for example "mode 1, Backspace".
    for (const int mode : {1, 2}) {
        const QByteArray m = "mode " + QByteArray::number(mode) + ", ";
        QTest::newRow(m + "Backspace") << mode << backspace << "314159";
        QTest::newRow(m + "Home, Delete") << mode << homeDelete << "141592";
        QTest::newRow(m + "arrows, Home, End") << mode << moves << "3141592";
    }
}

// In soft-keyboard modes, physical editing keys still edit without a refusal, while a physical key
// that types is refused.
void TestPinPage::editingKeysAreNotInput() {
    QFETCH(int, mode);
    QFETCH(QList<int>, keys);
    QFETCH(QString, left);
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", QString::number(mode));
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    // Entries typed on the soft keyboard, one check each.
    for (pylon::PasswordField* field : {ui.oldPin(), ui.newPin(), ui.confirm()}) {
        // The flag is raised before each entry, so the entry is taken as soft-keyboard input.
        ctx.keyboard.SoftKeyboardInput = true;
        field->setSecret(QStringLiteral("3141592"));
        // The flag is down again after every accepted entry, so it covers one input only.
        QVERIFY(!ctx.keyboard.SoftKeyboardInput);
    }
    // Setting the three entries raised no box.
    QVERIFY(world.boxes().empty());

    // Each editing key goes to the current PIN field as a physical key press.
    for (const int key : keys) {
        QTest::keyClick(ui.oldPin(), static_cast<Qt::Key>(key));
    }
    // No refusal in either mode.
    QVERIFY(world.boxes().empty());
    // The other two fields are untouched, so the editing keys acted on their own field only.
    QCOMPARE(ui.oldPin()->secret(), left);
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("3141592"));
    QCOMPARE(ui.confirm()->secret(), QStringLiteral("3141592"));

    // A physical key that types is still refused, and only its field goes.
    typeKeys(ui.confirm(), QStringLiteral("8"));
    // The typed "8" gives one refusal that empties the confirmation alone.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QVERIFY(ui.confirm()->secret().isEmpty());
    QCOMPARE(ui.oldPin()->secret(), left);
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("3141592"));
}

// A click on a field that already has the focus restores a minimised soft keyboard instead of
// opening a new one.
void TestPinPage::clickingAFieldRestoresTheKeyboard() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "1");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.oldPin()->setFocus();
    // A QPointer to the opened keyboard, compared with the stored window at the end.
    QPointer<QWidget> keyboard = ctx.keyboard.SoftKeyboardWindow;
    QVERIFY(keyboard);
    // The keyboard is minimised directly, not closed. QTRY_VERIFY waits for the window state to
    // change.
    keyboard->showMinimized();
    QTRY_VERIFY(keyboard->isMinimized());
    // Minimising does not clear the shown flag.
    QVERIFY(ctx.keyboard.SoftKeyboardShown);

    // The field already has the focus: the click alone brings it back.
    QTest::mouseClick(ui.oldPin(), Qt::LeftButton);
    // The click brings the minimised window back, visible again.
    QTRY_VERIFY(!keyboard->isMinimized());
    QVERIFY(keyboard->isVisible());
    // The same window object comes back. No new keyboard was opened.
    QCOMPARE(ctx.keyboard.SoftKeyboardWindow.data(), keyboard.data());
}

// Hiding the page's window empties the PINs and their ratings. Hiding it also closes an open label
// dialog and drops that dialog's PIN.
void TestPinPage::hidingEmptiesThePins() {
    PinPageWorld world;
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.fill("aB1!xY2@", "q1w2e3r4", "q1w2e3r4");
    QVERIFY(!ui.label("newPinRatingLabel").isEmpty());

    // Hiding the window alone does the emptying, without activation or a button.
    ui.window.hide();
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    QVERIFY(ui.label("newPinRatingLabel").isEmpty());
    // With the fields empty, the button is disabled again, and no box is raised.
    QVERIFY(!ui.change()->isEnabled());
    QVERIFY(world.boxes().empty());

    // The label dialog over the window: hiding the window closes it and
    // drops its PIN; an accepted PIN stays for the caller to read.
    ui.showActive();
    // The reject case runs first. It reshows the window, so the accept case also starts with the
    // window shown.
    for (const bool accept : {false, true}) {
        // The dialog is parented to the page, so hiding the page's window affects it.
        CChangeLabelDlg dialog(ctx, ui.page);
        // The dialog's PIN field is found by object name.
        auto* pin = dialog.findChild<pylon::PasswordField*>(QStringLiteral("pinLineEdit"));
        dialog.show();
        // keyClicks sends ordinary key events into the dialog's field.
        QTest::keyClicks(pin, QStringLiteral("11223344"));
        // An accepted dialog keeps its PIN, and pinBytes returns the typed text as bytes.
        if (accept) {
            dialog.accept();
            QCOMPARE(dialog.pinBytes(), QByteArray("11223344"));
        } else {
            // The hide takes the dialog down as a rejection.
            ui.window.hide();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // The rejected dialog's PIN field is emptied.
            QVERIFY(pin->secret().isEmpty());
            // The window is shown again for the next iteration.
            ui.showActive();
        }
    }
}

// Each row gives the attempts left on the token and whether the page must start locked.
void TestPinPage::statusBeforeTrying_data() {
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("locked");
    QTest::newRow("five attempts left") << 5 << false;
    QTest::newRow("one attempt left") << 1 << false;
    QTest::newRow("locked") << 0 << true;
}

// Before any attempt, the page shows the attempts left, the allowed length and, at zero attempts,
// the lock. It disables entry when locked.
void TestPinPage::statusBeforeTrying() {
    QFETCH(int, retries);
    QFETCH(bool, locked);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    world.configure("MaxPinLength", "16");
    world.insertToken(retries);
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    // The window is shown because isVisible is false for any widget whose window is hidden. The
    // lock label's visibility only means something once the window is shown.
    ui.window.show();

    // The attempts caption is followed directly by the count, with no space.
    QCOMPARE(ui.label("attemptsLeftLabel"), world.text("IDS_RETRYNUM") + QString::number(retries));
    // The length text reads 6 to 12 with spaces around each number. The upper bound is 12 even
    // though MaxPinLength is 16.
    QCOMPARE(ui.label("allowedLengthLabel"), world.text("IDS_PIN_LENGTH") + QStringLiteral(" 6 ") +
                                                 world.text("IDS_PIN_LENGTH_TO") +
                                                 QStringLiteral(" 12 ") +
                                                 world.text("IDS_PIN_LENGTH_UNIT"));
    // The lock label is fetched directly, because the check needs its visibility and not just its
    // text.
    auto* lockedLabel = ui.page->findChild<QLabel*>(QStringLiteral("pinLockedLabel"));
    // Visible only when no attempts are left.
    QCOMPARE(lockedLabel->isVisible(), locked);
    if (locked) {
        QCOMPARE(lockedLabel->text(), world.text("IDS_USER_PIN_LOCKED") +
                                          QStringLiteral(" TestKey ") +
                                          world.text("IDS_TO_CONTACTOR"));
    }
    // Every field is enabled exactly when the PIN is not locked.
    for (pylon::PasswordField* field : {ui.oldPin(), ui.newPin(), ui.confirm()}) {
        QCOMPARE(field->isEnabled(), !locked);
    }
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    // After a valid fill, the button is enabled only when not locked. No box is raised either way.
    QCOMPARE(ui.change()->isEnabled(), !locked);
    QVERIFY(world.boxes().empty());
}

// QTEST_MAIN supplies a main that creates the application object and runs every test slot. The moc
// include is needed because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPinPage)
#include "tst_pinpage.moc"
