// The PIN fields and the on-screen keyboard over the page's life: activation
// and hiding empty them, the keyboard opens on screen and comes back, editing
// keys, names for screen readers.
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

// Each test builds its own world and window. When a test needs a soft keyboard mode, configure is
// called before context() builds the context.
class TestPinFields : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void activationEmptiesWithoutComplaint();
    void keyboardOpensOncePlacedOnScreen();
    void passwordFieldEditing_data();
    void passwordFieldEditing();
    void fieldsNamedByTheirCaptions();
    void editingKeysAreNotInput_data();
    void editingKeysAreNotInput();
    void clickingAFieldRestoresTheKeyboard();
    void hidingEmptiesThePins();
};

// Runs before each test. A throwaway world tells whether the virtual token backend exists, and the
// test is skipped otherwise.
void TestPinFields::init() {
    if (!PinPageWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// OnSetActive, with all three fields filled, must empty them, move ActivePageIndex from 0 to 1,
// reload the captions and disable the button. None of this may raise a box.
void TestPinFields::activationEmptiesWithoutComplaint() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "2");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ctx.keyboard.SoftKeyboardInput = true;
    ui.fill("aB1!xY2@", "q1w2e3r4", "q1w2e3r4");
    // Starting at 0 makes the change to 1 after OnSetActive visible.
    ctx.token.ActivePageIndex = 0;
    world.clearBoxes();

    ui.page->OnSetActive();
    QVERIFY(world.boxes().empty());
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    QCOMPARE(ctx.token.ActivePageIndex, 1);
    QCOMPARE(ui.label("oldPinCaptionLabel"), world.text("IDS_OLD_USER_PIN"));
    QCOMPARE(ui.label("newPinCaptionLabel"), world.text("IDS_NEW_USER_PIN"));
    QCOMPARE(ui.label("confirmPinCaptionLabel"), world.text("IDS_CONFIRM_NEW_USER_PIN"));
    QCOMPARE(ui.change()->text(), world.text("IDS_CHANGE_USER_PIN"));
    QVERIFY(!ui.change()->isEnabled());
}

// In mode 1, focusing a PIN field opens the soft keyboard window inside the screen's available
// area and records the page's window as its target.
void TestPinFields::keyboardOpensOncePlacedOnScreen() {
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
    // The arrangement is copied by value, so the comparison below is against the arrangement at
    // the first open.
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
    // QTRY_VERIFY processes events and polls until the QPointer turns null, which happens when the
    // keyboard window is destroyed.
    QTRY_VERIFY(first.isNull());
    // Back in the page's window, the field's focus opens a new one.
    ui.showActive();
    ui.oldPin()->setFocus();
    QVERIFY(ctx.keyboard.SoftKeyboardWindow);
    QVERIFY(ctx.keyboard.SoftKeyboardShown);
}

// Each row is a list of steps and the entry the field must hold at the end. The field's visible
// text is checked against that entry too.
void TestPinFields::passwordFieldEditing_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("entry");
    // t:<text> types keys, k:<key> presses an editing key, set:/clear go
    // through the line edit's own setters.
    QTest::newRow("typed") << QStringList{"t:abc"} << "abc";
    QTest::newRow("backspace in the middle")
        << QStringList{"t:abcd", "k:Left", "k:Left", "k:Backspace"} << "acd";
    QTest::newRow("delete at the start") << QStringList{"t:abcd", "k:Home", "k:Delete"} << "bcd";
    QTest::newRow("typing over a selection")
        << QStringList{"t:abcd", "k:Home", "k:ShiftRight", "k:ShiftRight", "t:xy"} << "xycd";
    QTest::newRow("insert in the middle") << QStringList{"t:ad", "k:Left", "t:bc"} << "abcd";
    QTest::newRow("undo brings nothing back")
        << QStringList{"t:abc", "k:Backspace", "k:Undo"} << "ab";
    QTest::newRow("the edit's clear() empties") << QStringList{"t:abc", "clear"} << "";
    QTest::newRow("the edit's setText() becomes the entry") << QStringList{"set:q1"} << "q1";
}

// Drives a bare PasswordField limited to kPinFieldMaxBytes, outside any page, so only the field's
// own editing is tested.
void TestPinFields::passwordFieldEditing() {
    QFETCH(QStringList, steps);
    QFETCH(QString, entry);
    QWidget window;
    auto* field = new pylon::PasswordField(pylon::kPinFieldMaxBytes, &window);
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
            // An unknown step fails the row, so a mistyped data row cannot pass unnoticed.
            QFAIL(qPrintable(step));
        }
    }
    // secret() holds the real characters. For example, abcd, then Home, Shift+Right twice and
    // typing xy replaces the first two characters and gives xycd.
    QCOMPARE(field->secret(), entry);
    // The edit itself holds one bullet per character, nothing else.
    QCOMPARE(field->text(), QString(entry.size(), pylon::PasswordField::kBullet));
}

// Five fields are checked: three on the page and two in the label dialog. Each must expose its
// caption as its accessible name and have a Label relation whose name is that caption.
void TestPinFields::fieldsNamedByTheirCaptions() {
    PinPageWorld world;
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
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
        QVERIFY(field && !caption.isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        // Labelled by its caption, as screen readers look it up.
        const auto labels = iface->relations(QAccessible::Label);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first().first->text(QAccessible::Name), caption);
        names << caption;
    }
    // The count is still five after duplicates are dropped, so no two fields share a caption.
    names.removeDuplicates();
    QCOMPARE(names.size(), 5);
}

// Every row starts from 3141592 in each field. Backspace at the end gives 314159, Home then Delete
// gives 141592, and cursor moves alone leave 3141592. The rows repeat for modes 1 and 2.
void TestPinFields::editingKeysAreNotInput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("left");  // what the current PIN field holds after them
    const QList<int> backspace{Qt::Key_Backspace};
    const QList<int> homeDelete{Qt::Key_Home, Qt::Key_Delete};
    const QList<int> moves{Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
    for (const int mode : {1, 2}) {
        const QByteArray m = "mode " + QByteArray::number(mode) + ", ";
        QTest::newRow(m + "Backspace") << mode << backspace << "314159";
        QTest::newRow(m + "Home, Delete") << mode << homeDelete << "141592";
        QTest::newRow(m + "arrows, Home, End") << mode << moves << "3141592";
    }
}

// In the soft keyboard modes, physical editing keys must work in a field without a refusal box. A
// physical key that types a character is still refused.
void TestPinFields::editingKeysAreNotInput() {
    QFETCH(int, mode);
    QFETCH(QList<int>, keys);
    QFETCH(QString, left);
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", QString::number(mode));
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    // Entries typed on the soft keyboard, one check each.
    for (pylon::PasswordField* field : {ui.oldPin(), ui.newPin(), ui.confirm()}) {
        // SoftKeyboardInput is raised before each setSecret. The check after it shows the flag
        // drops after every single entry, so it is raised again for each field.
        ctx.keyboard.SoftKeyboardInput = true;
        field->setSecret(QStringLiteral("3141592"));
        QVERIFY(!ctx.keyboard.SoftKeyboardInput);
    }
    QVERIFY(world.boxes().empty());

    for (const int key : keys) {
        // Every key goes to the old-PIN field only; the other two fields must keep 3141592.
        QTest::keyClick(ui.oldPin(), static_cast<Qt::Key>(key));
    }
    QVERIFY(world.boxes().empty());
    QCOMPARE(ui.oldPin()->secret(), left);
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("3141592"));
    QCOMPARE(ui.confirm()->secret(), QStringLiteral("3141592"));

    // A physical key that types is still refused, and only its field goes.
    typeKeys(ui.confirm(), QStringLiteral("8"));
    // Exactly one box, for the one refused character.
    QCOMPARE(world.boxes().size(), std::size_t(1));
    QVERIFY(ui.confirm()->secret().isEmpty());
    QCOMPARE(ui.oldPin()->secret(), left);
    QCOMPARE(ui.newPin()->secret(), QStringLiteral("3141592"));
}

// Minimising the keyboard leaves SoftKeyboardShown true. A click on the already-focused field must
// restore that same window, not build a new one.
void TestPinFields::clickingAFieldRestoresTheKeyboard() {
    PinPageWorld world;
    world.configure("SoftKeyBoardMode", "1");
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.oldPin()->setFocus();
    QPointer<QWidget> keyboard = ctx.keyboard.SoftKeyboardWindow;
    QVERIFY(keyboard);
    keyboard->showMinimized();
    QTRY_VERIFY(keyboard->isMinimized());
    QVERIFY(ctx.keyboard.SoftKeyboardShown);

    // The field already has the focus: the click alone brings it back.
    QTest::mouseClick(ui.oldPin(), Qt::LeftButton);
    QTRY_VERIFY(!keyboard->isMinimized());
    QVERIFY(keyboard->isVisible());
    QCOMPARE(ctx.keyboard.SoftKeyboardWindow.data(), keyboard.data());
}

// Hiding the window empties all three fields, clears the rating label that fill had set and
// disables the button, all without a box.
void TestPinFields::hidingEmptiesThePins() {
    PinPageWorld world;
    AppContext& ctx = world.context();
    PageWindow ui(ctx);
    ui.showActive();
    ui.fill("aB1!xY2@", "q1w2e3r4", "q1w2e3r4");
    QVERIFY(!ui.label("newPinRatingLabel").isEmpty());

    ui.window.hide();
    QVERIFY(ui.oldPin()->secret().isEmpty());
    QVERIFY(ui.newPin()->secret().isEmpty());
    QVERIFY(ui.confirm()->secret().isEmpty());
    QVERIFY(ui.label("newPinRatingLabel").isEmpty());
    QVERIFY(!ui.change()->isEnabled());
    QVERIFY(world.boxes().empty());

    // The label dialog over the window: hiding the window closes it and
    // drops its PIN; an accepted PIN stays for the caller to read.
    ui.showActive();
    // The first round hides the window under the open dialog. The second round accepts, and
    // pinBytes then returns the typed digits as bytes.
    for (const bool accept : {false, true}) {
        CChangeLabelDlg dialog(ctx, ui.page);
        auto* pin = dialog.findChild<pylon::PasswordField*>(QStringLiteral("pinLineEdit"));
        dialog.show();
        QTest::keyClicks(pin, QStringLiteral("11223344"));
        if (accept) {
            dialog.accept();
            QCOMPARE(dialog.pinBytes(), QByteArray("11223344"));
        } else {
            ui.window.hide();
            QVERIFY(!dialog.isVisible());
            // A dialog closed by hiding its window counts as rejected, and its PIN field is
            // emptied.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(pin->secret().isEmpty());
            ui.showActive();
        }
    }
}

// Called from the shared main. It returns the number of failed tests, which main adds up.
int runPinFields(int argc, char** argv) {
    TestPinFields suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_pinfields.moc"
