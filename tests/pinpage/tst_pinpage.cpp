#include "app/pinchangetip.h"
#include "app/softkeyboard.h"
#include "app/softkeyboardkey.h"
#include "pages/cchangepinpage.h"
#include "pinpageworld.h"
#include "support/pinchangetag.h"
#include "support/textsource.h"
#include "view/pinrules.h"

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

// The page inside a window of its own, as the sheet holds it.
struct PageWindow {
    explicit PageWindow(AppContext& ctx) {
        auto* layout = new QVBoxLayout(&window);
        page = new CChangePINPage(ctx, &window);
        layout->addWidget(page);
        page->OnSetActive();
    }
    QLineEdit* field(const char* name) const {
        return page->findChild<QLineEdit*>(QLatin1String(name));
    }
    QLineEdit* oldPin() const { return field("oldPinLineEdit"); }
    QLineEdit* newPin() const { return field("newPinLineEdit"); }
    QLineEdit* confirm() const { return field("confirmPinLineEdit"); }
    QPushButton* button(const char* name) const {
        return page->findChild<QPushButton*>(QLatin1String(name));
    }
    QPushButton* change() const { return button("changePinButton"); }
    QPushButton* hide() const { return button("hideButton"); }
    QString label(const char* name) const {
        return page->findChild<QLabel*>(QLatin1String(name))->text();
    }
    void fill(const QString& oldText, const QString& newText, const QString& confirmText) const {
        oldPin()->setText(oldText);
        newPin()->setText(newText);
        confirm()->setText(confirmText);
    }
    void showActive() {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    CChangePINPage* page = nullptr;
};

// Physical keystrokes, one character at a time.
void typeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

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
    void lockedPin();
    void successWritesTagAndSilencesReminder();
    void failedTagWriteIsSilent();
    void changeDoesNotReenter();
    void tokenRemovedDuringChange();
    void enterRunsChangeButHidesOnHide();
    void activationEmptiesWithoutComplaint();
    void keyboardOpensOncePlacedOnScreen();
};

void TestPinPage::init() {
    if (!PinPageWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

void TestPinPage::lengthRule_data() {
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
    QTest::newRow("empty old") << ""
                               << "q1w2e3"
                               << "q1w2e3" << false;
    // Bytes, not characters: six two-byte letters are 12 bytes, seven are 14.
    const QString six = QStringLiteral("\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2");
    QTest::newRow("12 bytes in 6 letters") << "a1b2c3" << six << six << true;
    QTest::newRow("14 bytes in 7 letters")
        << "a1b2c3" << six + QChar(0xe4) << six + QChar(0xe4) << false;
}

void TestPinPage::lengthRule() {
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(bool, enabled);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    world.configure("MaxPinLength", "16");
    PageWindow ui(world.context());
    QVERIFY(!ui.change()->isEnabled());

    ui.fill(oldText, newText, confirmText);
    QCOMPARE(ui.change()->isEnabled(), enabled);
    QVERIFY(world.boxes().empty());
}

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
    typeKeys(ui.oldPin(), character.repeated(kept + 5));
    QCOMPARE(ui.oldPin()->text(), character.repeated(kept));
    QVERIFY(world.boxes().empty());
}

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

void TestPinPage::strengthBands() {
    QFETCH(uint, grade);
    QFETCH(int, strength);
    QCOMPARE(int(pylon::strengthOf(grade)), strength);
}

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

void TestPinPage::ratingShown() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, ratingKey);
    PinPageWorld world;
    world.configure("MinPinLength", "6");
    PageWindow ui(world.context());
    QLineEdit* fields[] = {ui.oldPin(), ui.newPin(), ui.confirm()};
    // The other two hold acceptable entries that must survive.
    const QString other = QStringLiteral("Other-7");
    for (int i = 0; i < 3; ++i) {
        if (i != field) {
            fields[i]->setText(other);
        }
    }
    world.clearBoxes();

    // The confirmation's rating takes the new PIN's place, so a new PIN is
    // shown rated when its confirmation matches it.
    if (field == 1 && !ratingKey.isEmpty()) {
        fields[2]->setText(text);
    }
    fields[field]->setText(text);
    if (ratingKey.isEmpty()) {
        QCOMPARE(world.boxes().size(), std::size_t(1));
        QCOMPARE(world.boxes()[0].text, world.text("PY_ERROR_PWSGRADE"));
        QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
        QVERIFY(fields[field]->text().isEmpty());
    } else {
        QVERIFY(world.boxes().empty());
        const char* label = field == 0 ? "oldPinRatingLabel" : "newPinRatingLabel";
        QCOMPARE(ui.label(label), world.text(ratingKey.toLatin1().constData()));
        QCOMPARE(fields[field]->text(), text);
    }
    QCOMPARE(fields[0]->text(), field == 0 ? fields[0]->text() : other);
    if (field == 0 || ratingKey.isEmpty()) {
        for (int i = 1; i < 3; ++i) {
            if (i != field) {
                QCOMPARE(fields[i]->text(), other);
            }
        }
    }
}

void TestPinPage::softKeyboardPolicy_data() {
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

void TestPinPage::softKeyboardPolicy() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, refusalKey);
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", QString::number(mode));
    PageWindow ui(world.context());

    typeKeys(ui.newPin(), typed);
    if (refusalKey.isEmpty()) {
        QVERIFY(world.boxes().empty());
        QCOMPARE(ui.newPin()->text(), typed);
    } else {
        // The first key is refused and the field emptied; so is the next one.
        QCOMPARE(world.boxes().size(), std::size_t(typed.size()));
        QCOMPARE(world.boxes()[0].text, world.text(refusalKey.toLatin1().constData()));
        QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
        QVERIFY(ui.newPin()->text().isEmpty());
    }
}

void TestPinPage::softKeyboardTypingAccepted() {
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
    QTRY_COMPARE(ui.newPin()->text(), QStringLiteral("s"));
    QVERIFY(world.boxes().empty());
    // The flag went down after the full pass: the physical keyboard is refused again.
    QVERIFY(!ctx.keyboard.SoftKeyboardInput);
    typeKeys(ui.newPin(), QStringLiteral("x"));
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("PY_FULLFORMSKBM"));
}

void TestPinPage::mismatchCallsNothing() {
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin7");
    QVERIFY(ui.change()->isEnabled());
    world.sim().clearCallLog();
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_NEW_PIN_NOT_EQUAL"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    QVERIFY(!ui.change()->isEnabled());
    QVERIFY(ui.newPin()->text().isEmpty());
    QVERIFY(ui.confirm()->text().isEmpty());
    QCOMPARE(ui.oldPin()->text(), QLatin1String(PinPageWorld::kPin));
    // Only the message's text was looked up.
    QCOMPARE(world.sim().calledEntries().filter(QStringLiteral("LngLoadString")),
             world.sim().calledEntries());
}

void TestPinPage::wrongOldPin() {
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
    QVERIFY(ui.oldPin()->text().isEmpty());
    QCOMPARE(ui.newPin()->text(), QStringLiteral("n3w-Pin8"));
    QCOMPARE(ctx.token.UserPinRetries, 4);
    QVERIFY(!ui.change()->isEnabled());
}

void TestPinPage::lockedPin() {
    PinPageWorld world;
    world.insertToken(0);
    AppContext& ctx = world.context();
    ctx.values.DeviceName = QStringLiteral("TestKey");
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_USER_PIN_LOCKED") +
                                        QStringLiteral(" TestKey ") +
                                        world.text("IDS_TO_CONTACTOR"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    // After a lock the entries stay as they were.
    QCOMPARE(ui.oldPin()->text(), QLatin1String(PinPageWorld::kPin));
    QCOMPARE(ui.confirm()->text(), QStringLiteral("n3w-Pin8"));
}

void TestPinPage::successWritesTagAndSilencesReminder() {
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
    QVERIFY(ui.oldPin()->text().isEmpty());
    QVERIFY(ui.newPin()->text().isEmpty());
    QVERIFY(ui.confirm()->text().isEmpty());
    QVERIFY(!ui.change()->isEnabled());

    const auto flag = world.sim().pinFlag(QStringLiteral("pin-token"));
    QVERIFY(flag && !flag->isEmpty());
    QCOMPARE(int(flag->at(0)), 1);
    uint8_t left = 0;
    QCOMPARE(ctx.api.QC_VerifyUserPin(0, reader.constData(), "n3w-Pin8", &left), PY_OK);
    world.clearBoxes();
    QVERIFY(!pylon::CheckPinChangeTip(ctx.api, ctx.texts, ctx.boxes, ctx.token, reader).reminded);
    QVERIFY(world.boxes().empty());
}

void TestPinPage::failedTagWriteIsSilent() {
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
    QCOMPARE(world.sim().callCount("QC_GetUserPinRetryNum"), 1);
    QCOMPARE(world.sim().callCount("QC_WriteFile"), 1);
    QVERIFY(ui.newPin()->text().isEmpty());
    uint8_t left = 0;
    QCOMPARE(ctx.api.QC_VerifyUserPin(0, PinPageWorld::kReader, "n3w-Pin8", &left), PY_OK);
}

void TestPinPage::changeDoesNotReenter() {
    PinPageWorld world;
    world.insertToken();
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    world.sim().clearCallLog();
    // The result box is up when another Enter asks for the change again.
    int boxes = 0;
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

void TestPinPage::tokenRemovedDuringChange() {
    PinPageWorld world;
    world.insertToken();
    PageWindow ui(world.context());
    ui.fill(QLatin1String(PinPageWorld::kPin), "n3w-Pin8", "n3w-Pin8");
    QVERIFY(world.sim().remove(QLatin1String(PinPageWorld::kReader)));
    world.clearBoxes();

    QTest::mouseClick(ui.change(), Qt::LeftButton);
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QCOMPARE(world.boxes()[0].text, world.text("IDS_CHANGE_USER_PIN_FAIL"));
    QCOMPARE(world.boxes()[0].icon, pylon::BoxIcon::Warning);
    QCOMPARE(ui.newPin()->text(), QStringLiteral("n3w-Pin8"));
    QVERIFY(ui.change()->isEnabled());
}

void TestPinPage::enterRunsChangeButHidesOnHide() {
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
    ui.hide()->setFocus();
    QTest::keyClick(ui.hide(), Qt::Key_Return);
    QVERIFY(ui.window.isMinimized());  // an ordinary window: Hide minimises it
    QVERIFY(world.boxes().empty());
    QCOMPARE(world.sim().callCount("QC_ChangeUserPin"), 0);
}

void TestPinPage::activationEmptiesWithoutComplaint() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "2");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ctx.keyboard.SoftKeyboardInput = true;
    ui.fill("aB1!xY2@", "q1w2e3r4", "q1w2e3r4");
    ctx.token.ActivePageIndex = 0;
    world.clearBoxes();

    ui.page->OnSetActive();
    QVERIFY(world.boxes().empty());
    QVERIFY(ui.oldPin()->text().isEmpty());
    QVERIFY(ui.newPin()->text().isEmpty());
    QVERIFY(ui.confirm()->text().isEmpty());
    QCOMPARE(ctx.token.ActivePageIndex, 1);
    QCOMPARE(ui.label("oldPinCaptionLabel"), world.text("IDS_OLD_USER_PIN"));
    QCOMPARE(ui.label("newPinCaptionLabel"), world.text("IDS_NEW_USER_PIN"));
    QCOMPARE(ui.label("confirmPinCaptionLabel"), world.text("IDS_CONFIRM_NEW_USER_PIN"));
    QCOMPARE(ui.change()->text(), world.text("IDS_CHANGE_USER_PIN"));
    QVERIFY(!ui.change()->isEnabled());
}

void TestPinPage::keyboardOpensOncePlacedOnScreen() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "1");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.oldPin()->setFocus();
    QPointer<QWidget> first = ctx.keyboard.SoftKeyboardWindow;
    QVERIFY(first);
    QVERIFY(ctx.keyboard.SoftKeyboardShown);
    QCOMPARE(ctx.keyboard.KeyboardTargetWindow.data(), &ui.window);
    // The field stays its window's focus (offscreen, the platform activates
    // the keyboard window anyway).
    QCOMPARE(ui.window.focusWidget(), ui.oldPin());
    QVERIFY(ui.window.screen()->availableGeometry().contains(first->frameGeometry()));
    const pylon::DigitCodes arrangement = ctx.keyboard.DigitCodes;

    // Opening while shown does nothing: same window, same arrangement.
    ui.newPin()->setFocus();
    ui.page->ShowSoftKeyboard();
    QCOMPARE(ctx.keyboard.SoftKeyboardWindow.data(), first.data());
    QVERIFY(ctx.keyboard.DigitCodes == arrangement);
    QCOMPARE(ui.window.focusWidget(), ui.newPin());

    // Esc closes it; the next field focus opens a new one.
    QTest::mouseClick(static_cast<CSoftKeyboard*>(first.data())->key(1020), Qt::LeftButton);
    QVERIFY(!ctx.keyboard.SoftKeyboardShown);
    QTRY_VERIFY(first.isNull());
    // Back in the page's window, the field's focus opens a new one.
    ui.showActive();
    ui.oldPin()->setFocus();
    QVERIFY(ctx.keyboard.SoftKeyboardWindow);
    QVERIFY(ctx.keyboard.SoftKeyboardShown);
}

QTEST_MAIN(TestPinPage)
#include "tst_pinpage.moc"
