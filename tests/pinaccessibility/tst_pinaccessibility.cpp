#include "keyboard/softkeyboard.h"
#include "keyboard/softkeyboardkey.h"
#include "pages/cchangelabeldlg.h"
#include "pinpageworld.h"
#include "view/passwordfield.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// What accessibility clients are handed while it runs: the text each event
// carries and what reading the changed object's value and text gives then.
// Only line edits are heard: names, captions and message texts elsewhere
// may share letters with a PIN.
class AccessibilityListener {
public:
    // Widgets send their accessibility events only while a client is
    // there; the listener is one.
    AccessibilityListener() : wasActive_(QAccessible::isActive()) {
        current_ = this;
        previous_ = QAccessible::installUpdateHandler(&AccessibilityListener::handle);
        QAccessible::setActive(true);
    }
    ~AccessibilityListener() {
        QAccessible::setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
        current_ = nullptr;
    }
    AccessibilityListener(const AccessibilityListener&) = delete;
    AccessibilityListener& operator=(const AccessibilityListener&) = delete;

    // Every heard text that holds one of the characters of secret.
    QStringList leaks(const QString& secret) const {
        QStringList found;
        for (const QString& text : heard) {
            if (std::any_of(secret.begin(), secret.end(),
                            [&text](QChar c) { return text.contains(c); })) {
                found << text;
            }
        }
        return found;
    }

    QStringList heard;
    int textEvents = 0;

private:
    static void handle(QAccessibleEvent* event) {
        AccessibilityListener* self = current_;
        if (!self || !qobject_cast<QLineEdit*>(event->object())) {
            return;
        }
        switch (event->type()) {
            case QAccessible::TextInserted:
                ++self->textEvents;
                self->heard << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
                break;
            case QAccessible::TextRemoved:
                ++self->textEvents;
                self->heard << static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
                break;
            case QAccessible::TextUpdated: {
                ++self->textEvents;
                const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
                self->heard << update->textRemoved() << update->textInserted();
                break;
            }
            case QAccessible::ValueChanged:
                self->heard << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
                break;
            default:
                break;
        }
        if (QAccessibleInterface* iface = event->accessibleInterface()) {
            self->heard << iface->text(QAccessible::Value);
            if (QAccessibleTextInterface* text = iface->textInterface()) {
                self->heard << text->text(0, text->characterCount());
            }
        }
    }

    static inline AccessibilityListener* current_ = nullptr;
    bool wasActive_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// A field read as a client reads it: its value and its whole text.
QString clientView(QWidget* field) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    QString seen = iface->text(QAccessible::Value);
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        seen += text->text(0, text->characterCount());
    }
    return seen;
}

}  // namespace

// Typed PINs as accessibility clients see them. Qt's widgets tell the
// accessibility layer about text only while a client is attached, so this
// suite runs on a real X display with a D-Bus session, where Qt's AT-SPI
// bridge is switched on.
class TestPinAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pinsNeverReachAccessibility_data();
    void pinsNeverReachAccessibility();
};

void TestPinAccessibility::initTestCase() {
    if (!PinPageWorld().ready()) {
        QSKIP("the virtual token backend is not built");
    }
    // The bridge connects to the accessibility bus asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 15000);
}

void TestPinAccessibility::pinsNeverReachAccessibility_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("page, physical keys") << "keys";
    QTest::newRow("page, soft keyboard") << "soft";
    QTest::newRow("label dialog") << "dialog";
}

void TestPinAccessibility::pinsNeverReachAccessibility() {
    QFETCH(QString, where);
    const QString pin = QStringLiteral("k3y-Pin9");
    // The listener hears a plain password edit give its characters away, so
    // its silence below means something.
    {
        AccessibilityListener control;
        QLineEdit plain;
        plain.setEchoMode(QLineEdit::Password);
        QTest::keyClicks(&plain, pin);
        QVERIFY(!control.leaks(pin).isEmpty());
    }

    PinPageWorld world;
    world.configure("SoftKeyBoardMode", where == QLatin1String("soft") ? "2" : "0");
    world.insertToken();
    AppContext& ctx = world.context();
    AccessibilityListener listener;
    if (where == QLatin1String("dialog")) {
        QWidget owner;
        CChangeLabelDlg dialog(ctx, &owner);
        auto* field = dialog.findChild<pylon::PasswordField*>(QStringLiteral("pinLineEdit"));
        QVERIFY(field);
        dialog.show();
        QTest::keyClicks(field, pin);
        QCOMPARE(field->secret(), pin);
        QVERIFY(clientView(field).size() > 0);
        QVERIFY2(listener.leaks(pin).isEmpty() && !clientView(field).contains(QLatin1Char('k')),
                 qPrintable(listener.leaks(pin).join(QLatin1Char('|'))));
        QTest::keyClick(field, Qt::Key_Backspace);
        dialog.reject();
        QVERIFY(field->secret().isEmpty());
    } else {
        PageWindow ui(ctx);
        ui.showActive();
        for (pylon::PasswordField* field : {ui.oldPin(), ui.newPin(), ui.confirm()}) {
            field->setFocus();
            if (where == QLatin1String("keys")) {
                QTest::keyClicks(field, pin);
            } else {
                auto* keyboard =
                    qobject_cast<CSoftKeyboard*>(ctx.keyboard.SoftKeyboardWindow.data());
                QVERIFY(keyboard);
                const int keys[] = {1113, 1032};  // "K", then Backspace
                for (const int key : keys) {
                    QTest::mouseClick(keyboard->key(key), Qt::LeftButton);
                }
                QTest::mouseClick(keyboard->key(1113), Qt::LeftButton);
                QTRY_COMPARE(field->secret(), QStringLiteral("k"));
            }
            const QString view = clientView(field);
            QVERIFY2(
                listener.leaks(pin).isEmpty() && !view.contains(QLatin1Char('k')),
                qPrintable(view + QLatin1Char('|') + listener.leaks(pin).join(QLatin1Char('|'))));
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        QVERIFY(!ui.oldPin()->secret().isEmpty());
        // Emptying by activation and by hiding hands out no PIN either.
        ui.page->OnSetActive();
        ui.fill(pin, pin, pin);
        ui.window.hide();
        QVERIFY(ui.oldPin()->secret().isEmpty());
    }
    QVERIFY(listener.textEvents > 0);
    QVERIFY2(listener.leaks(pin).isEmpty(), qPrintable(listener.leaks(pin).join(QLatin1Char('|'))));
}

namespace {

constexpr const char* kChildMark = "PYLON_A11Y_SESSION";

// Runs this program again inside a private D-Bus session and X server.
int runInSession(int argc, char** argv) {
    ::setenv(kChildMark, "1", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::vector<char*> args{const_cast<char*>("dbus-run-session"),
                            const_cast<char*>("--"),
                            const_cast<char*>("xvfb-run"),
                            const_cast<char*>("-a"),
                            const_cast<char*>("-s"),
                            const_cast<char*>("-nolisten tcp"),
                            argv[0]};
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Without dbus-run-session or xvfb-run there is nothing to listen with.
    std::fputs("SKIP: dbus-run-session or xvfb-run is not installed\n", stderr);
    return 0;
}

// Starts the session's accessibility bus, as a desktop session does: Qt
// only attaches to one that is already running.
void startAccessibilityBus() {
    // A private runtime directory, so the bus socket is this run's own.
    char runtime[] = "/tmp/pylon-a11y-XXXXXX";
    if (::mkdtemp(runtime)) {
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    }
    const int rc = std::system(
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.a11y.Bus.GetAddress >/dev/null");
    if (rc != 0) {
        std::fputs("the accessibility bus did not start\n", stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMark)) {
        return runInSession(argc, argv);
    }
    startAccessibilityBus();
    QApplication app(argc, argv);
    TestPinAccessibility test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pinaccessibility.moc"
