// Where windows cannot be placed (Wayland), the soft keyboard is a child of
// the place the main window keeps below its pages: no window of its own, the
// same keys typing into the focused PIN field, closed and removed as before.
#include "pinpageworld.h"

#include "keyboard/softkeyboard.h"
#include "keyboard/softkeyboardkey.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTest>

class TestKeyboardInside : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyboardInsideTheWindowTypes() {
        PinPageWorld world;
        world.configure("SoftKeyBoardMode", "2");
        AppContext& ctx = world.context();
        PageWindow ui(ctx);
        auto* host = new QWidget(&ui.window);
        new QHBoxLayout(host);
        ui.window.layout()->addWidget(host);
        ctx.keyboard.EmbedHost = host;
        ui.showActive();

        ui.newPin()->setFocus();
        QPointer<CSoftKeyboard> keyboard =
            qobject_cast<CSoftKeyboard*>(ctx.keyboard.SoftKeyboardWindow.data());
        QVERIFY(keyboard);
        QVERIFY(!keyboard->isWindow());
        QCOMPARE(keyboard->parentWidget(), host);
        QCOMPARE(host->layout()->indexOf(keyboard), 0);
        QVERIFY(keyboard->isVisible());
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY2(!qobject_cast<CSoftKeyboard*>(top), "the keyboard is a window of its own");
        }

        // Its keys type into the field that has the focus, which keeps it.
        QTest::mouseClick(keyboard->key(1107), Qt::LeftButton);  // "S"
        QTRY_COMPARE(ui.newPin()->secret(), QStringLiteral("s"));
        QCOMPARE(ui.window.focusWidget(), ui.newPin());
        // No window to drag: a press and move leaves it where its layout put it.
        const QPoint at = keyboard->pos();
        QTest::mousePress(keyboard, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseMove(keyboard, QPoint(40, 30));
        QTest::mouseRelease(keyboard, Qt::LeftButton, {}, QPoint(40, 30));
        QCOMPARE(keyboard->pos(), at);

        // Esc (queued behind the typing of "S") closes it and takes it out
        // of the window.
        QTest::mouseClick(keyboard->key(1020), Qt::LeftButton);
        QTRY_VERIFY(!ctx.keyboard.SoftKeyboardShown);
        QTRY_VERIFY(keyboard.isNull());
        QCOMPARE(host->layout()->count(), 0);
    }
};

QTEST_MAIN(TestKeyboardInside)
#include "tst_keyboardinside.moc"
