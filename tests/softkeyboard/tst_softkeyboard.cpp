/*
 * Tests the on-screen keyboard that types into a PIN field. It covers the table of keys and the
 * two layouts built from it, and the random shuffle of the ten digit keys. It also covers how a
 * click becomes key events at the target window, the Shift, Ctrl and Alt latches, closing with
 * Esc, and where the keyboard is placed beside a window. A SoftKeyboardState shared by the
 * keyboard and the test links each CSoftKeyboard to its target window and carries the latches, the
 * current digit codes and the SoftKeyboardInput flag. TargetWindow records in order every key
 * press and release that reaches its field, with the flag at each press. The shuffle is tested
 * both with a scripted sequence of draws and with the system draw over many rounds.
 */
#include "keyboard/softkeyboard.h"
#include "keyboard/softkeyboardkey.h"
#include "keyboard/softkeyboardkeys.h"
#include "keyboard/softkeyboardlayout.h"
#include "keyboard/softkeyboardplacement.h"
#include "keyboard/softkeyboardstate.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <set>

namespace {

// The PIN field's window: what the keyboard types into, recording each key
// event that reaches the field.
class TargetWindow : public QWidget {
public:
    // The field's events pass through this window's filter, so only events the field itself
    // receives are recorded.
    TargetWindow() {
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        field->installEventFilter(this);
    }
    // The window must be active with the field focused, so key events sent to the window reach the
    // field.
    void showActive() {
        show();
        activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(this));
        field->setFocus();
    }
    // Each entry is "+" or "-" for press or release, then the key's name. Keys other than Shift,
    // Control and Alt also get "/" followed by s, c and a for the held modifiers; for example, a
    // shifted A press is "+A/s".
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field &&
            (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            QString entry = QLatin1Char(event->type() == QEvent::KeyPress ? '+' : '-') +
                            QKeySequence(key->key()).toString();
            // The typed key carries the latched modifiers.
            if (key->key() != Qt::Key_Shift && key->key() != Qt::Key_Control &&
                key->key() != Qt::Key_Alt) {
                entry += QLatin1Char('/');
                entry += key->modifiers() & Qt::ShiftModifier ? QStringLiteral("s") : QString();
                entry += key->modifiers() & Qt::ControlModifier ? QStringLiteral("c") : QString();
                entry += key->modifiers() & Qt::AltModifier ? QStringLiteral("a") : QString();
            }
            events << entry;
            // watchedState is set only by the test that checks the input flag; elsewhere nothing
            // is recorded here.
            if (event->type() == QEvent::KeyPress && watchedState) {
                inputFlagAtPress << watchedState->SoftKeyboardInput;
            }
        }
        // Never consumes the event, so the field still handles it.
        return QWidget::eventFilter(watched, event);
    }

    QLineEdit* field = nullptr;
    QStringList events;
    // SoftKeyboardInput as each key press reached the field.
    const SoftKeyboardState* watchedState = nullptr;
    QList<bool> inputFlagAtPress;
};

// Reads the ten digit keys in table order and joins the digits they currently display, e.g.
// "3709124568" for a shuffled keyboard.
QString digitsShown(const CSoftKeyboard& keyboard) {
    QString shown;
    for (int i = 0; i < pylon::kDigitCount; ++i) {
        const int id = pylon::softKeyTable()[std::size_t(pylon::kFirstDigitEntry + i)].controlId;
        shown += keyboard.key(id)->text();
    }
    return shown;
}

// True when the string holds each digit exactly once. It takes the string by value, so sorting
// does not change the caller's copy.
bool isDigitPermutation(QString digits) {
    std::sort(digits.begin(), digits.end());
    return digits == QStringLiteral("0123456789");
}

}  // namespace

class TestSoftKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyTable();
    void layouts_data();
    void layouts();
    void redrawProcedure();
    void arrangementsAreUnpredictable();
    void everyOpeningShowsAPermutation_data();
    void everyOpeningShowsAPermutation();
    void keyTypesTheDigitItShows();
    void onlyTextKeysVouchForInput_data();
    void onlyTextKeysVouchForInput();
    void latchesWrapTheKey_data();
    void latchesWrapTheKey();
    void shiftIsDrawnPressedWhileLatched();
    void escCloses_data();
    void escCloses();
    void placement_data();
    void placement();
};

void TestSoftKeyboard::keyTable() {
    const auto& table = pylon::softKeyTable();
    std::set<int> ids;
    for (const pylon::SoftKeyEntry& entry : table) {
        ids.insert(entry.controlId);
    }
    // Every control id is distinct: a duplicate would make the set smaller than the table.
    QCOMPARE(ids.size(), table.size());
    // Digits at entries 20..29, "0" to "9"; letters follow, "A" to "Z".
    for (int k = 0; k < 10; ++k) {
        // 48 + k is the character code of digit k, so the digit entries type '0' to '9'.
        QCOMPARE(int(table[std::size_t(20 + k)].virtualKey), 48 + k);
    }
    QCOMPARE(table[20].controlId, 131);
    QCOMPARE(table[25].controlId, 1216);
    QCOMPARE(table[30].controlId, 1106);
    // 90 is the character code of 'Z', the last letter entry.
    QCOMPARE(int(table[55].virtualKey), 90);
    QCOMPARE(table[55].controlId, 1117);
}

void TestSoftKeyboard::layouts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("keys");
    QTest::newRow("keypad") << 1 << 12;
    QTest::newRow("full keyboard") << 2 << 81;
}

// Each key covers width cells in one row, and every cell must lie inside the grid with none
// shared. Each id must be a distinct table entry, and all ten digit keys must be present.
void TestSoftKeyboard::layouts() {
    QFETCH(int, mode);
    QFETCH(int, keys);
    const pylon::SoftKeyboardLayout layout =
        pylon::softKeyboardLayout(static_cast<pylon::SoftKeyboardMode>(mode));
    QCOMPARE(int(layout.keys.size()), keys);
    std::set<int> ids;
    QRegion covered;
    for (const pylon::SoftKeyPlace& place : layout.keys) {
        QVERIFY2(pylon::softKeyIndex(place.controlId) >= 0, "a key outside the table");
        ids.insert(place.controlId);
        const QRect cell(place.column, place.row, place.width, 1);
        QVERIFY2(QRect(0, 0, layout.columns, layout.rows).contains(cell), "a key outside");
        QVERIFY2(!covered.intersects(cell), "keys overlap");
        covered += cell;
    }
    QCOMPARE(int(ids.size()), keys);
    for (int i = 0; i < pylon::kDigitCount; ++i) {
        QVERIFY(ids.count(pylon::softKeyTable()[std::size_t(20 + i)].controlId));
    }
}

void TestSoftKeyboard::redrawProcedure() {
    // A repeated draw is drawn again for the same position.
    std::deque<int> draws{3, 3, 7, 3, 7, 0, 9, 9, 1, 2, 1, 4, 5, 6, 8};
    // Trace: 3 is taken and the second 3 is skipped, then 7 is taken while the repeated 3 and 7
    // are skipped. After that come 0 and 9 (the second 9 skipped), then 1 and 2 (the repeated 1
    // skipped), then 4, 5, 6 and 8.
    const auto p = pylon::drawDigitPermutation([&draws] {
        const int next = draws.front();
        draws.pop_front();
        return next;
    });
    const std::array<int, 10> expected{3, 7, 0, 9, 1, 2, 4, 5, 6, 8};
    QVERIFY(p == expected);
    // All fifteen draws are used and no more, so drawing stops once ten positions are filled.
    QVERIFY(draws.empty());

    // Entry k takes the code entry p[k] had.
    pylon::DigitCodes before = pylon::initialDigitCodes();
    std::swap(before[0], before[1]);  // a previous arrangement: "1" first
    // With p[0] = 3, after[0] is before[3]; the swap in before shows that the previous arrangement
    // is permuted, not the initial one.
    const pylon::DigitCodes after = pylon::permutedDigits(before, p);
    for (std::size_t k = 0; k < 10; ++k) {
        QCOMPARE(after[k], before[std::size_t(p[k])]);
    }
}

void TestSoftKeyboard::arrangementsAreUnpredictable() {
    // Over many system draws: each digit lands in each position about as
    // often as any other, and consecutive arrangements almost never repeat
    // (one in 3.6 million). Bounds sit far out (about 7 deviations).
    constexpr int kRounds = 5000;
    // counts[position][digit] tallies how often each digit lands in each position.
    std::array<std::array<int, 10>, 10> counts{};
    pylon::DigitCodes codes = pylon::initialDigitCodes();
    int repeats = 0;
    for (int round = 0; round < kRounds; ++round) {
        const pylon::DigitCodes next =
            pylon::permutedDigits(codes, pylon::drawDigitPermutation(pylon::systemDigitDraw));
        // A round repeats when the new arrangement equals the one before it.
        repeats += next == codes ? 1 : 0;
        codes = next;
        for (std::size_t position = 0; position < 10; ++position) {
            // The codes are character codes, so subtracting 48 gives the digit.
            ++counts[position][std::size_t(codes[position] - 48)];
        }
    }
    QVERIFY2(repeats <= 1, qPrintable(QString::number(repeats)));
    for (const auto& row : counts) {
        for (const int count : row) {
            // The expected count per cell is 5000 / 10 = 500, and the bounds allow 150 either
            // side.
            QVERIFY2(count > 350 && count < 650, qPrintable(QString::number(count)));
        }
    }
}

void TestSoftKeyboard::everyOpeningShowsAPermutation_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("keypad") << 1;
    QTest::newRow("full keyboard") << 2;
}

// Each iteration builds and destroys a keyboard on the same state, so every opening draws a fresh
// arrangement.
void TestSoftKeyboard::everyOpeningShowsAPermutation() {
    QFETCH(int, mode);
    SoftKeyboardState state;
    QWidget owner;
    QSet<QString> seen;
    constexpr int kOpenings = 40;
    for (int i = 0; i < kOpenings; ++i) {
        CSoftKeyboard keyboard(state, static_cast<pylon::SoftKeyboardMode>(mode), &owner);
        const QString shown = digitsShown(keyboard);
        QVERIFY2(isDigitPermutation(shown), qPrintable(shown));
        // A screen reader names each digit key by what it types.
        for (int k = 0; k < 10; ++k) {
            const int id = pylon::softKeyTable()[std::size_t(20 + k)].controlId;
            QCOMPARE(keyboard.key(id)->accessibleName(), keyboard.key(id)->text());
            // The state's digit codes map each key's id to the digit shown on it, so what the key
            // shows is what it types.
            QCOMPARE(int(pylon::virtualKeyOf(id, state.DigitCodes)),
                     48 + keyboard.key(id)->text().toInt());
        }
        seen.insert(shown);
    }
    // Forty draws from 3.6 million arrangements: a repeat is all but impossible.
    QVERIFY2(seen.size() >= kOpenings - 1, qPrintable(QString::number(seen.size())));
}

void TestSoftKeyboard::keyTypesTheDigitItShows() {
    SoftKeyboardState state;
    TargetWindow target;
    target.showActive();
    // The keyboard types into whatever window the state names as its target.
    state.KeyboardTargetWindow = &target;
    CSoftKeyboard keyboard(state, pylon::SoftKeyboardMode::Keypad, &target);
    keyboard.show();

    QString expected;
    for (int k = 0; k < 10; ++k) {
        CSoftKey* key = keyboard.key(pylon::softKeyTable()[std::size_t(20 + k)].controlId);
        expected += key->text();
        QTest::mouseClick(key, Qt::LeftButton);
        // The field grows by the digit shown on each clicked key, so the shuffled face is what
        // gets typed.
        QTRY_COMPARE(target.field->text(), expected);
        // The field stays its window's focus (the offscreen platform hands
        // window activation to the keyboard regardless of its no-focus hint).
        QCOMPARE(target.focusWidget(), target.field);
    }
}

// The latches are clicked before the key; 1064 is the Shift row's latch and 1079 the Ctrl row's,
// as in the latch rows below.
void TestSoftKeyboard::onlyTextKeysVouchForInput_data() {
    QTest::addColumn<QList<int>>("latches");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("vouches");
    QTest::newRow("letter") << QList<int>{} << 1106 << true;
    QTest::newRow("space") << QList<int>{} << 1082 << true;
    QTest::newRow("shifted digit row symbol") << QList<int>{1064} << 134 << true;
    QTest::newRow("Enter") << QList<int>{} << 1062 << false;
    QTest::newRow("left arrow") << QList<int>{} << 1091 << false;
    QTest::newRow("F1") << QList<int>{} << 108 << false;
    QTest::newRow("Caps") << QList<int>{} << 1049 << false;
    QTest::newRow("Backspace") << QList<int>{} << 1032 << false;
    QTest::newRow("Tab") << QList<int>{} << 1034 << false;
    QTest::newRow("Ctrl and a letter") << QList<int>{1079} << 1106 << false;
}

// SoftKeyboardInput is read at each press that reaches the field, so the last recorded value
// belongs to the typed key.
void TestSoftKeyboard::onlyTextKeysVouchForInput() {
    QFETCH(QList<int>, latches);
    QFETCH(int, key);
    QFETCH(bool, vouches);
    SoftKeyboardState state;
    TargetWindow target;
    target.watchedState = &state;
    target.showActive();
    state.KeyboardTargetWindow = &target;
    CSoftKeyboard keyboard(state, pylon::SoftKeyboardMode::Full, &target);
    keyboard.show();

    for (const int latch : latches) {
        QTest::mouseClick(keyboard.key(latch), Qt::LeftButton);
    }
    QTest::mouseClick(keyboard.key(key), Qt::LeftButton);
    // The typed key is the last press; the latches' presses come before it.
    QTRY_COMPARE(target.inputFlagAtPress.size(), latches.size() + 1);
    QCOMPARE(target.inputFlagAtPress.last(), vouches);
    // Once the key is up the flag is gone, whether the field took the key or not.
    QTRY_COMPARE(target.events.size(), 2 * (latches.size() + 1));
    // Each key gives one press and one release, 2 * (latches + 1) events in all, and the flag is
    // clear after the last.
    QVERIFY(!state.SoftKeyboardInput);
}

void TestSoftKeyboard::latchesWrapTheKey_data() {
    QTest::addColumn<QList<int>>("latches");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("events");
    // A lower-case a is typed with no modifiers; the entry uses Qt's key name "A".
    QTest::newRow("none") << QList<int>{} << "a" << QStringList{"+A/", "-A/"};
    QTest::newRow("shift") << QList<int>{1064} << "A"
                           << QStringList{"+Shift", "+A/s", "-A/s", "-Shift"};
    // Ctrl and Alt type no text; the latches go up in the order Shift, Ctrl, Alt.
    QTest::newRow("all three") << QList<int>{1081, 1064, 1079} << ""
                               << QStringList{"+Shift", "+Control", "+Alt",     "+A/sca",
                                              "-A/sca", "-Shift",   "-Control", "-Alt"};
}

void TestSoftKeyboard::latchesWrapTheKey() {
    QFETCH(QList<int>, latches);
    QFETCH(QString, typed);
    QFETCH(QStringList, events);
    SoftKeyboardState state;
    TargetWindow target;
    target.showActive();
    state.KeyboardTargetWindow = &target;
    CSoftKeyboard keyboard(state, pylon::SoftKeyboardMode::Full, &target);
    keyboard.show();

    for (const int latch : latches) {
        QTest::mouseClick(keyboard.key(latch), Qt::LeftButton);
    }
    QTest::mouseClick(keyboard.key(1106), Qt::LeftButton);  // "A"
    QTRY_COMPARE(target.events.size(), events.size());
    QCOMPARE(target.events, events);
    QCOMPARE(target.field->text(), typed);
    // The latches are one-shot: after the key, all are released both in the state and on their
    // keys.
    QVERIFY(!state.ShiftLatch && !state.CtrlLatch && !state.AltLatch);
    for (const int latch : latches) {
        QVERIFY(!keyboard.key(latch)->isLatched());
    }
}

void TestSoftKeyboard::shiftIsDrawnPressedWhileLatched() {
    SoftKeyboardState state;
    QWidget owner;
    CSoftKeyboard keyboard(state, pylon::SoftKeyboardMode::Full, &owner);
    CSoftKey* shift = keyboard.key(1064);
    // grab() renders the key, so comparing images shows whether it is drawn pressed.
    const QImage raised = shift->grab().toImage();
    QTest::mouseClick(shift, Qt::LeftButton);
    QVERIFY(state.ShiftLatch);
    QVERIFY(shift->isLatched());
    const QImage pressed = shift->grab().toImage();
    QVERIFY(raised != pressed);
    // Shift again releases the latch without typing anything.
    QTest::mouseClick(shift, Qt::LeftButton);
    QVERIFY(!state.ShiftLatch);
    QCOMPARE(shift->grab().toImage(), raised);
}

void TestSoftKeyboard::escCloses_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("keypad") << 1;
    QTest::newRow("full keyboard") << 2;
}

void TestSoftKeyboard::escCloses() {
    QFETCH(int, mode);
    SoftKeyboardState state;
    QWidget owner;
    // The QPointer clears itself when the keyboard is deleted, which is what the end of the test
    // waits for.
    QPointer<CSoftKeyboard> keyboard =
        new CSoftKeyboard(state, static_cast<pylon::SoftKeyboardMode>(mode), &owner);
    // Constructing the keyboard registers it in the shared state.
    QCOMPARE(state.SoftKeyboardWindow.data(), keyboard.data());
    keyboard->show();
    // Set here so that pressing Esc must clear it.
    state.SoftKeyboardShown = true;

    // 1020 is the key this test presses to close both layouts.
    QTest::mouseClick(keyboard->key(1020), Qt::LeftButton);
    QVERIFY(!state.SoftKeyboardShown);
    // Deletion happens after the click returns, so the pointer is polled until it is null.
    QTRY_VERIFY(keyboard.isNull());
    QVERIFY(state.SoftKeyboardWindow.isNull());
}

void TestSoftKeyboard::placement_data() {
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("fields");
    QTest::addColumn<QSize>("keyboard");
    QTest::addColumn<QPoint>("expected");
    // A 1280x800 screen, the page's window centred on it, the keypad and the
    // full keyboard at the sizes they take there.
    const QRect screen(0, 0, 1280, 800);
    // A 430x420 window centred on 1280x800: (1280 - 430) / 2 = 425 and (800 - 420) / 2 = 190.
    const QRect centred(425, 190, 430, 420);
    const QRect centredFields(435, 290, 410, 200);
    const QSize keypad(120, 150);
    const QSize full(665, 150);
    // The window's right edge is 425 + 430 = 855; with an 8-pixel gap the keypad sits at x = 863,
    // level with the window's top at 190.
    QTest::newRow("keypad: right of the window")
        << screen << centred << centredFields << keypad << QPoint(863, 190);
    // Neither side has room for the full keyboard: it goes below, centred.
    QTest::newRow("full: below the window")
        << screen << centred << centredFields << full << QPoint(307, 618);
    QTest::newRow("full: right of a window in the top left corner")
        << screen << QRect(0, 0, 430, 420) << QRect(10, 100, 410, 200) << full << QPoint(438, 0);
    // Left of the window: 850 - 8 - 665 = 177, level with its top at 380.
    QTest::newRow("full: left of a window at the right edge")
        << screen << QRect(850, 380, 430, 420) << QRect(860, 480, 410, 200) << full
        << QPoint(177, 380);
    // No room on the right of a window reaching 1280, so the keypad goes left: 850 - 8 - 120 =
    // 722.
    QTest::newRow("keypad: a top panel, the window at the right edge")
        << QRect(0, 24, 1280, 776) << QRect(850, 190, 430, 420) << QRect(860, 290, 410, 200)
        << keypad << QPoint(722, 190);
    // A window too tall for any clear place: above, where it covers the least
    // of the window and none of the fields.
    QTest::newRow("full: tall window, fields kept clear")
        << screen << QRect(425, 100, 430, 650) << QRect(435, 300, 410, 200) << full
        << QPoint(307, 0);
    // The keyboard is 665 wide on a 640 screen, so it sits at x 0 with its bottom on the screen's:
    // 480 - 150 = 330, below the fields that end at 300.
    QTest::newRow("full: window filling a small screen, below the fields")
        << QRect(0, 0, 640, 480) << QRect(0, 0, 640, 480) << QRect(10, 100, 620, 200) << full
        << QPoint(0, 330);
}

void TestSoftKeyboard::placement() {
    QFETCH(QRect, workArea);
    QFETCH(QRect, window);
    QFETCH(QRect, fields);
    QFETCH(QSize, keyboard);
    QFETCH(QPoint, expected);
    const QPoint at = pylon::SoftKeyboardPlacement(workArea, window, fields).place(keyboard);
    QCOMPARE(at, expected);
    const QRect placed(at, keyboard);
    // A keyboard wider than the work area cannot fit inside it, as in the 640-wide row, so
    // containment is checked only when it can.
    if (keyboard.width() <= workArea.width()) {
        QVERIFY(workArea.contains(placed));
    }
    // In every case the keyboard never covers the fields.
    QVERIFY(!placed.intersects(fields));
}

QTEST_MAIN(TestSoftKeyboard)
#include "tst_softkeyboard.moc"
