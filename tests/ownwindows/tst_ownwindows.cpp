// The PIN prompt closer where only the process's own windows can be seen:
// a top-level window with the prompt's title is closed a period after it
// shows or takes the title, and asked again while it stays; others are left.
#include "platform/ownwindowcloser.h"

#include <QCloseEvent>
#include <QTest>
#include <QWidget>

namespace {

const QString kPrompt = QStringLiteral("Verify User PIN");
constexpr int kPeriodMs = 50;

// Counts the close requests; refuses them when told to.
class Prompt : public QWidget {
public:
    int asked = 0;
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++asked;
        if (refuse) {
            event->ignore();
        } else {
            event->accept();
        }
    }
};

}  // namespace

class TestOwnWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptIsClosed_data() {
        QTest::addColumn<QString>("shownAs");
        QTest::addColumn<QString>("renamedTo");  // empty: not renamed
        QTest::addColumn<bool>("closed");
        QTest::newRow("the title at show") << kPrompt << QString() << true;
        QTest::newRow("another title") << QStringLiteral("Pylon") << QString() << false;
        QTest::newRow("renamed to the title") << QStringLiteral("Wait") << kPrompt << true;
        QTest::newRow("renamed away before its time")
            << kPrompt << QStringLiteral("Something else") << false;
    }

    void promptIsClosed() {
        QFETCH(QString, shownAs);
        QFETCH(QString, renamedTo);
        QFETCH(bool, closed);
        pylon::OwnWindowCloser closer(kPrompt, kPeriodMs);
        Prompt window;
        window.setWindowTitle(shownAs);
        window.show();
        if (!renamedTo.isEmpty()) {
            window.setWindowTitle(renamedTo);
        }
        if (closed) {
            QTRY_VERIFY(!window.isVisible());
            QCOMPARE(window.asked, 1);
        } else {
            QTest::qWait(6 * kPeriodMs);
            QVERIFY(window.isVisible());
            QCOMPARE(window.asked, 0);
        }
    }

    // A prompt that refuses is asked again each period; a child widget with
    // the title is no window and is left alone.
    void stayingPromptIsAskedAgain() {
        pylon::OwnWindowCloser closer(kPrompt, kPeriodMs);
        Prompt window;
        window.refuse = true;
        window.setWindowTitle(kPrompt);
        auto* child = new Prompt;
        child->setParent(&window);
        child->setWindowTitle(kPrompt);
        window.show();
        QTRY_VERIFY(window.asked >= 3);
        QVERIFY(window.isVisible());
        QCOMPARE(child->asked, 0);
        window.refuse = false;
        QTRY_VERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestOwnWindows)
#include "tst_ownwindows.moc"
