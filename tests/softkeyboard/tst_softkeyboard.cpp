#include "app/softkeyboard.h"
#include "app/softkeyboardkey.h"
#include "app/softkeyboardkeys.h"
#include "app/softkeyboardlayout.h"
#include "app/softkeyboardplacement.h"
#include "app/softkeyboardstate.h"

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
    TargetWindow() {
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        field->installEventFilter(this);
    }
    void showActive() {
        show();
        activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(this));
        field->setFocus();
    }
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
        }
        return QWidget::eventFilter(watched, event);
    }

    QLineEdit* field = nullptr;
    QStringList events;
};

QString digitsShown(const CSoftKeyboard& keyboard) {
    QString shown;
    for (int i = 0; i < pylon::kDigitCount; ++i) {
        const int id = pylon::softKeyTable()[std::size_t(pylon::kFirstDigitEntry + i)].controlId;
        shown += keyboard.key(id)->text();
    }
    return shown;
}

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
    QCOMPARE(ids.size(), table.size());
    // Digits at entries 20..29, "0" to "9"; letters follow, "A" to "Z".
    for (int k = 0; k < 10; ++k) {
        QCOMPARE(int(table[std::size_t(20 + k)].virtualKey), 48 + k);
    }
    QCOMPARE(table[20].controlId, 131);
    QCOMPARE(table[25].controlId, 1216);
    QCOMPARE(table[30].controlId, 1106);
    QCOMPARE(int(table[55].virtualKey), 90);
    QCOMPARE(table[55].controlId, 1117);
}

void TestSoftKeyboard::layouts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("keys");
    QTest::newRow("keypad") << 1 << 12;
    QTest::newRow("full keyboard") << 2 << 81;
}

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
    const auto p = pylon::drawDigitPermutation([&draws] {
        const int next = draws.front();
        draws.pop_front();
        return next;
    });
    const std::array<int, 10> expected{3, 7, 0, 9, 1, 2, 4, 5, 6, 8};
    QVERIFY(p == expected);
    QVERIFY(draws.empty());

    // Entry k takes the code entry p[k] had.
    pylon::DigitCodes before = pylon::initialDigitCodes();
    std::swap(before[0], before[1]);  // a previous arrangement: "1" first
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
    std::array<std::array<int, 10>, 10> counts{};
    pylon::DigitCodes codes = pylon::initialDigitCodes();
    int repeats = 0;
    for (int round = 0; round < kRounds; ++round) {
        const pylon::DigitCodes next =
            pylon::permutedDigits(codes, pylon::drawDigitPermutation(pylon::systemDigitDraw));
        repeats += next == codes ? 1 : 0;
        codes = next;
        for (std::size_t position = 0; position < 10; ++position) {
            ++counts[position][std::size_t(codes[position] - 48)];
        }
    }
    QVERIFY2(repeats <= 1, qPrintable(QString::number(repeats)));
    for (const auto& row : counts) {
        for (const int count : row) {
            QVERIFY2(count > 350 && count < 650, qPrintable(QString::number(count)));
        }
    }
}

void TestSoftKeyboard::everyOpeningShowsAPermutation_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("keypad") << 1;
    QTest::newRow("full keyboard") << 2;
}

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
    state.KeyboardTargetWindow = &target;
    CSoftKeyboard keyboard(state, pylon::SoftKeyboardMode::Keypad, &target);
    keyboard.show();

    QString expected;
    for (int k = 0; k < 10; ++k) {
        CSoftKey* key = keyboard.key(pylon::softKeyTable()[std::size_t(20 + k)].controlId);
        expected += key->text();
        QTest::mouseClick(key, Qt::LeftButton);
        QTRY_COMPARE(target.field->text(), expected);
        // The field stays its window's focus (the offscreen platform hands
        // window activation to the keyboard regardless of its no-focus hint).
        QCOMPARE(target.focusWidget(), target.field);
    }
    QVERIFY(state.SoftKeyboardInput);
}

void TestSoftKeyboard::latchesWrapTheKey_data() {
    QTest::addColumn<QList<int>>("latches");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("events");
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
    QPointer<CSoftKeyboard> keyboard =
        new CSoftKeyboard(state, static_cast<pylon::SoftKeyboardMode>(mode), &owner);
    QCOMPARE(state.SoftKeyboardWindow.data(), keyboard.data());
    keyboard->show();
    state.SoftKeyboardShown = true;

    QTest::mouseClick(keyboard->key(1020), Qt::LeftButton);
    QVERIFY(!state.SoftKeyboardShown);
    QTRY_VERIFY(keyboard.isNull());
    QVERIFY(state.SoftKeyboardWindow.isNull());
}

void TestSoftKeyboard::placement_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("keyboard");
    QTest::addColumn<QPoint>("raw");
    QTest::addColumn<QPoint>("kept");
    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("keypad: centre plus twice its width")
        << 1 << hd << hd << QSize(100, 150) << QPoint(910 + 200, 465) << QPoint(1110, 465);
    QTest::newRow("full: centre plus 0.85 of its width, truncated")
        << 2 << hd << hd << QSize(439, 135) << QPoint(740 + 373, 472) << QPoint(1113, 472);
    QTest::newRow("odd halves round toward zero")
        << 1 << QRect(0, 0, 101, 101) << QRect(0, 0, 1000, 1000) << QSize(20, 20)
        << QPoint(40 + 40, 40) << QPoint(80, 40);
    QTest::newRow("second monitor: its origin counts")
        << 1 << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 1024) << QSize(100, 150)
        << QPoint(1920 + 590 + 200, 437) << QPoint(2710, 437);
    QTest::newRow("top panel pushes it down")
        << 2 << QRect(0, 0, 800, 100) << QRect(0, 30, 800, 570) << QSize(200, 100)
        << QPoint(300 + 170, 0) << QPoint(470, 30);
    QTest::newRow("small screen: moved back inside")
        << 2 << QRect(0, 0, 640, 480) << QRect(0, 0, 640, 480) << QSize(439, 135)
        << QPoint(100 + 373, 172) << QPoint(640 - 439, 172);
    QTest::newRow("keyboard wider than the screen keeps to its left edge")
        << 2 << QRect(0, 0, 300, 200) << QRect(0, 0, 300, 200) << QSize(439, 135)
        << QPoint(-69 + 373, 32) << QPoint(0, 32);
}

void TestSoftKeyboard::placement() {
    QFETCH(int, mode);
    QFETCH(QRect, desktop);
    QFETCH(QRect, workArea);
    QFETCH(QSize, keyboard);
    QFETCH(QPoint, raw);
    QFETCH(QPoint, kept);
    const QPoint at =
        pylon::softKeyboardPosition(static_cast<pylon::SoftKeyboardMode>(mode), desktop, keyboard);
    QCOMPARE(at, raw);
    QCOMPARE(pylon::keptInside(at, keyboard, workArea), kept);
}

QTEST_MAIN(TestSoftKeyboard)
#include "tst_softkeyboard.moc"
