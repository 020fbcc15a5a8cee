// A PIN change and its outcomes: typed on the soft keyboard, a mismatch, a
// wrong or locked PIN, success with its tag and reminder, other failures, and
// the change button run once.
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

// Each test builds its own PinPageWorld and PageWindow. No token state, call log or recorded
// message box carries from one test into the next.
class TestPinChange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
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
};

// Runs before every test function. A default-built world reports whether the virtual token backend
// exists, and the test is skipped when it does not.
void TestPinChange::init() {
    if (!PinPageWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// Soft keyboard mode "2" gives the full keyboard. A click on one of its keys must reach the
// focused new-PIN field as "s" without any box. A physical keystroke afterwards must raise exactly
// one box.
void TestPinChange::softKeyboardTypingAccepted() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "2");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.newPin()->setFocus();
    auto* keyboard = qobject_cast<CSoftKeyboard*>(ctx.keyboard.SoftKeyboardWindow.data());
    QVERIFY(keyboard);
    QCOMPARE(keyboard->mode(), pylon::SoftKeyboardMode::Full);

    QTest::mouseClick(keyboard->key(1107), Qt::LeftButton);  // "S"
    // QTRY_COMPARE processes events and polls until the field holds "s" or the timeout passes, so
    // the click's text does not have to arrive before the call returns.
    QTRY_COMPARE(ui.newPin()->secret(), QStringLiteral("s"));
    QVERIFY(world.boxes().empty());
    // The flag went down after the full pass: the physical keyboard is refused again.
    QVERIFY(!ctx.keyboard.SoftKeyboardInput);
    // typeKeys sends a press and a release with Key_unknown and the character as text, which is
    // the physical keystroke here. With SoftKeyboardInput down it is refused with the one box
    // checked next.
    typeKeys(ui.newPin(), QStringLiteral("x"));
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("PY_FULLFORMSKBM"));
}

// The new PIN and the confirmation differ (n3w-Pin8 against n3w-Pin7). The page must warn, empty
// both new entries and keep the old PIN, without one call to the token.
void TestPinChange::mismatchCallsNothing() {
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin7");
    QVERIFY(ui.change()->isEnabled());
    // The call log and boxes are cleared after fill, so the checks below see only what the click
    // itself causes.
    world.sim().clearCallLog();
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_NEW_PIN_NOT_EQUAL"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    QVERIFY(!ui.change()->isEnabled());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    QCOMPARE(ui.oldPin()->secret(), QLatin1String(PinPageWorld::kPin));
    // Only the message's text was looked up.
    QCOMPARE(world.sim().calledEntries().filter(QStringLiteral("LngLoadString")),
             world.sim().calledEntries());
}

// The token starts with 5 retries and one wrong attempt leaves 4. The expected box therefore joins
// the error text, a newline, the retry prefix, the digit 4 and the suffix.
void TestPinChange::wrongOldPin() {
    PinPageWorld world;
    world.insertToken(5);
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill("wr0ng-Pin", "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    const QString expected = world.text("IDS_USER_PIN_ERR") + QLatin1Char('\n') +
                             world.text("IDS_RETRYNUM") + QLatin1Char('4') +
                             world.text("IDS_RETRYNUMPROMPTING");
    QCOMPARE(world.boxes()[0].text, expected);
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    // After a wrong PIN only the old-PIN field is emptied and the new entries survive. The change
    // button goes disabled.
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("n3w-Pin8"));
    // The context's retry count follows the token: 5 before the attempt, 4 after it.
    QCOMPARE(ctx.token.UserPinRetries, 4);
    QVERIFY(!ui.change()->isEnabled());
}

// With one retry left, the wrong old PIN spends the last attempt. DeviceName is set so that the
// lock text can be checked with a known name in it.
void TestPinChange::lockedByTheChange() {
    PinPageWorld world;
    world.insertToken(1);
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    QVERIFY(ui.oldPin()->isEnabled());
    ui.fill("wr0ng-Pin", "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    // The last attempt goes: the library says wrong or locked, and the page
    // then shows the lock at once.
    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    const QString locked = world.text("IDS_USER_PIN_LOCKED") + QStringLiteral(" TestKey ") +
                           world.text("IDS_TO_CONTACTOR");
    // The lock text is the locked text, a space, the device name, a space and the contact text.
    // All three fields and the button end disabled.
    QCOMPARE(ui.label("pinLockedLabel"), locked);
    QVERIFY(!ui.oldPin()->isEnabled() && !ui.newPin()->isEnabled() && !ui.confirm()->isEnabled());
    QVERIFY(!ui.change()->isEnabled());
}

// Here the old PIN is right, but the injected fault makes the change call return
// PY_ERR_PIN_LOCKED. The lock message comes from the library's result alone, not from a spent
// retry count.
void TestPinChange::lockReportedByTheLibrary() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    QVERIFY(world.sim().setFault("QC_ChangeUserPin", PY_ERR_PIN_LOCKED));
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_USER_PIN_LOCKED") +
                                        QStringLiteral(" TestKey ") +
                                        world.text("IDS_TO_CONTACTOR"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    // After a lock the entries stay as they were.
    QCOMPARE(ui.oldPin()->secret(), QLatin1String(PinPageWorld::kPin));
    QCOMPARE(ui.confirm()->secret(), QStringLiteral("n3w-Pin8"));
}

// The token starts with PinTag::Zero, which makes the reminder fire. After a successful change,
// the tag's first byte is 1 and the reminder stays silent.
void TestPinChange::successWritesTagAndSilencesReminder() {
    PinPageWorld world;
    world.insertToken(6, tokensim::PinTag::Zero);
    AppContext& ctx = world.context();
    const QByteArray reader(PinPageWorld::kReader);
    // Before the change the reminder speaks, so its silence below means something.
    QVERIFY(pylon::CheckPinChangeTip(ctx.api, ctx.texts, ctx.boxes, ctx.token, reader).reminded);
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_CHANGE_USER_PIN_SUCCESS"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::None);
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    QVERIFY(!ui.change()->isEnabled());

    // Reads the flag data for "pin-token" back from the simulated token after the change.
    const auto flag = world.sim().pinFlag(QStringLiteral("pin-token"));
    QVERIFY(flag && !flag->isEmpty());
    QCOMPARE(int(flag->at(0)), 1);
    uint8_t left = 0;
    // The new PIN verifies against the token, so the change reached the token and not only the
    // page.
    QCOMPARE(ctx.api.QC_VerifyUserPin(0, reader.constData(), "n3w-Pin8", &left), PY_OK);
    world.clearBoxes();
    QVERIFY(!pylon::CheckPinChangeTip(ctx.api, ctx.texts, ctx.boxes, ctx.token, reader).reminded);
    QVERIFY(world.boxes().empty());
}

// The file write that stores the tag is made to fail with PY_ERR_STORAGE.
void TestPinChange::failedTagWriteIsSilent() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    QVERIFY(world.sim().setFault("QC_WriteFile", PY_ERR_STORAGE));
    world.sim().clearCallLog();
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    // The change stands and only its success is reported; the counter is
    // read before the change and not again.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_CHANGE_USER_PIN_SUCCESS"));
    // One retry-count read and one write attempt: nothing is read again or retried after the
    // storage error.
    QCOMPARE(world.sim().callCount("QC_GetUserPinRetryNum"), 1);
    QCOMPARE(world.sim().callCount("QC_WriteFile"), 1);
    QVERIFY(ui.newPin()->secret().isEmpty());
    uint8_t left = 0;
    QCOMPARE(ctx.api.QC_VerifyUserPin(0, PinPageWorld::kReader, "n3w-Pin8", &left), PY_OK);
}

// The responder runs while the first result box is open and calls OnChangePin again from inside
// it. One box and one QC_ChangeUserPin call show that the nested call returned without doing
// anything.
void TestPinChange::changeDoesNotReenter() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.sim().clearCallLog();
    // The result box is up when another Enter asks for the change again.
    int boxes = 0;
    // boxes++ == 0 holds only for the first box, so the nested call is made once and the responder
    // cannot recurse further.
    ctx.boxes.setResponder([&](const pylon::BoxRequest&) {
        if (boxes++ == 0) {
            ui.page->OnChangePin();
        }
        return pylon::BoxAnswer::Ok;
    });

    ui.page->OnChangePin();
    QCOMPARE(boxes, 1);
    QCOMPARE(world.sim().callCount("QC_ChangeUserPin"), 1);
}

// removed chooses between taking the token out of the reader and injecting a storage fault into
// the change call. Each case expects its own message key.
void TestPinChange::otherFailures_data() {
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("messageKey");
    QTest::newRow("token removed during the change") << true << "IDS_TOKEN_REMOVED";
    QTest::newRow("failure with the token present") << false << "IDS_CHANGE_USER_PIN_FAIL";
}

void TestPinChange::otherFailures() {
    QFETCH(bool, removed);
    QFETCH(QString, messageKey);
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    // The token is removed after fill, so the entries were typed while the token was still
    // present.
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
    // Unlike the wrong-PIN case, these failures clear nothing and the button stays enabled for
    // another try.
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("n3w-Pin8"));
    QVERIFY(ui.change()->isEnabled());
}

// Return in a PIN field runs the change. Return on the focused Hide button must only minimise the
// window, with no box and no change call.
void TestPinChange::enterRunsChangeButHidesOnHide() {
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.showActive();
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin7");
    world.clearBoxes();

    // Enter in a field is the change command (here it meets the mismatch).
    QTest::keyClick(ui.confirm(), Qt::Key_Return);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_NEW_PIN_NOT_EQUAL"));
    QVERIFY(ui.window.isVisible());

    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.sim().clearCallLog();
    world.clearBoxes();
    // Hide takes the focus first, so the button, not a field, receives the Return.
    ui.hide()->setFocus();
    QTest::keyClick(ui.hide(), Qt::Key_Return);
    QVERIFY(ui.window.isMinimized());  // an ordinary window: Hide minimises it
    QVERIFY(world.boxes().empty());
    QCOMPARE(world.sim().callCount("QC_ChangeUserPin"), 0);
}

// Called from the shared main. It returns the number of failed tests, which main adds to the other
// suites' counts.
int runPinChange(int argc, char** argv) {
    TestPinChange suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_pinchange.moc"
