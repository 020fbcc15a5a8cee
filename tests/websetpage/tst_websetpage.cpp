/*
 * Drives CWebSetPage through its child widgets, found by object name, against a fresh
 * TokenSimFixture and AppContext made in init for every test. Message boxes go to a responder that
 * records each BoxRequest and answers Ok. Tests compare the recorded texts and icons with the
 * page's own text table. The URL set file lives in one temporary directory. Tests write it
 * beforehand, or read it back as raw bytes or through ReadUrlList and ReadSetEvent, to check load,
 * add, delete, hide and save.
 */
#include "browser/urlset.h"
#include "pages/cwebsetpage.h"
#include "testfiles.h"
#include "token/tokenbinding.h"
#include "tokensimfixture.h"
#include "view/appcontext.h"
#include "virtualbinding.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {}  // namespace

// The web settings page against the virtual backend's English texts, with
// message boxes recorded instead of shown.
class TestWebSetPage : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<pylon::test::TokenSimFixture> sim_;
    std::unique_ptr<AppContext> ctx_;
    // Shared with the responder lambda, which holds its own copy of the pointer, so the tests can
    // inspect requests the context recorded.
    std::shared_ptr<std::vector<pylon::BoxRequest>> boxes_;
    std::unique_ptr<QWidget> window_;
    CWebSetPage* page_ = nullptr;
    // One temporary directory serves every test of this object; init deletes the file so each test
    // starts without it.
    QTemporaryDir dir_;
    QString path_;

    template <typename T>
    T* child(const char* name) {
        return page_->findChild<T*>(QLatin1String(name));
    }
    // The page is a child of window_, so resetting window_ deletes it. The path must be set before
    // OnSetActive, because the first activation reads the file.
    void openPage() {
        window_ = std::make_unique<QWidget>();
        page_ = new CWebSetPage(*ctx_, window_.get());
        page_->setUrlSetPath(path_);
        page_->OnSetActive();
    }
    // Each call is one complete add attempt: fill the address field, then press Add.
    void add(const QString& text) {
        child<QLineEdit>("addressLineEdit")->setText(text);
        child<QPushButton>("addButton")->click();
    }
    QStringList shownList() {
        QStringList items;
        auto* list = child<QListWidget>("addressListWidget");
        for (int i = 0; i < list->count(); ++i) {
            items << list->item(i)->text();
        }
        return items;
    }
    // Looks up the page's texts under "WebSetPage", so expectations follow whatever the loaded
    // table holds.
    QString text(const char* key) const { return ctx_->texts.text("WebSetPage", key); }

private Q_SLOTS:
    void init() {
        sim_ = std::make_unique<pylon::test::TokenSimFixture>();
        // The language is configured in the simulator before the AppContext is created from the
        // binding.
        QVERIFY(sim_->setConfig(QStringLiteral("Language"), QStringLiteral("0409")));
        QVERIFY(pylon::test::virtualBinding().isCommandLoaded());
        ctx_ = std::make_unique<AppContext>(pylon::test::virtualBinding());
        ctx_->values.WindowTitle = StartupValues::fetchWindowTitle(ctx_->api);
        // The window title fetched through the API becomes the caption of every recorded box.
        ctx_->boxes.setDefaultCaption(ctx_->values.WindowTitle);
        boxes_ = std::make_shared<std::vector<pylon::BoxRequest>>();
        ctx_->boxes.setResponder([boxes = boxes_](const pylon::BoxRequest& request) {
            boxes->push_back(request);
            return pylon::BoxAnswer::Ok;
        });
        path_ = dir_.filePath(QStringLiteral("URLSet.ini"));
        QFile::remove(path_);
    }
    // The window and its page go first, before the context they were built with, then the
    // simulator.
    void cleanup() {
        window_.reset();
        ctx_.reset();
        sim_.reset();
    }

    void loadsTheFileOnFirstShow() {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // SetEvent is -2 and URL1 is blank. The page must drop the blank entry, order the rest
        // case-insensitively, and still tick the box for this non-zero SetEvent.
        file.write("[Setting]\nSetEvent=-2\nTotalNum=3\nURL0=zeta\nURL1=\nURL2=Alpha\n");
        file.close();
        openPage();
        QCOMPARE(shownList(), (QStringList{"Alpha", "zeta"}));
        QVERIFY(child<QCheckBox>("openOnInsertionCheckBox")->isChecked());
        QCOMPARE(child<QPushButton>("addButton")->text(), text("IDC_ADD_BTN"));
        QCOMPARE(child<QPushButton>("hideButton")->text(), text("IDS_HIDE"));
        // Reactivation does not read the file again.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        page_->OnSetActive();
        QCOMPARE(shownList(), (QStringList{"Alpha", "zeta"}));
    }

    void missingFileShowsAnEmptyListSwitchedOff() {
        openPage();
        QCOMPARE(shownList(), QStringList{});
        QVERIFY(!child<QCheckBox>("openOnInsertionCheckBox")->isChecked());
    }

    void addKeepsCaseInsensitiveOrderAndRefusesEmpty() {
        openPage();
        add("b");
        add("A");
        add(" c ");
        add("a");
        // Surrounding spaces are kept, and " c " sorts first because a space precedes letters. "A"
        // precedes "a". A successful add clears the field and raises no box.
        QCOMPARE(shownList(), (QStringList{" c ", "A", "a", "b"}));
        QVERIFY(child<QLineEdit>("addressLineEdit")->text().isEmpty());
        QVERIFY(boxes_->empty());
        // An empty entry raises exactly one box without an icon and adds nothing.
        add("");
        QCOMPARE(boxes_->size(), std::size_t(1));
        QCOMPARE(boxes_->at(0).text, text("WEBSET_URL_NULL"));
        QCOMPARE(boxes_->at(0).icon, pylon::BoxIcon::None);
        QCOMPARE(shownList().size(), 4);
    }

    // Hide sends the window to the tray when the frame is a tool window (a
    // tray exists); without a tray it is minimised, keeping its taskbar entry.
    void hideGoesToTheTrayOrMinimises_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void hideGoesToTheTrayOrMinimises() {
        QFETCH(bool, tray);
        openPage();
        window_->setWindowFlag(Qt::Tool, tray);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        child<QPushButton>("hideButton")->click();
        // With a tray the window is hidden, not minimised; without one it stays visible but
        // minimised.
        QCOMPARE(window_->isVisible(), !tray);
        QCOMPARE(window_->isMinimized(), !tray);
    }

    // A pasted address with a line break is refused at Add, whatever the break.
    void addRefusesLineBreaks_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("LF") << QStringLiteral("https://a.test/\nhttps://b.test/");
        QTest::newRow("CR LF at the end") << QStringLiteral("https://a.test/\r\n");
        QTest::newRow("CR alone") << QStringLiteral("https://a.test/\rx");
        QTest::newRow("line separator") << QStringLiteral("https://a.test/\u2028x");
        QTest::newRow("next line") << QStringLiteral("https://a.test/\u0085x");
    }
    void addRefusesLineBreaks() {
        QFETCH(QString, entry);
        openPage();
        add("kept");
        add(entry);
        QCOMPARE(shownList(), QStringList{"kept"});
        QCOMPARE(boxes_->size(), std::size_t(1));
        QCOMPARE(boxes_->at(0).text, text("WEBSET_URL_LINEBREAK"));
        // Guards against a missing text key, which would make the comparison above pass on two
        // empty strings.
        QVERIFY(!boxes_->at(0).text.isEmpty());
        QCOMPARE(boxes_->at(0).icon, pylon::BoxIcon::Warning);
        // The text stays for the user to mend.
        QCOMPARE(child<QLineEdit>("addressLineEdit")->text(), entry);
        // Saving after the refused add writes only the entry that was accepted.
        child<QPushButton>("saveButton")->click();
        QCOMPARE(pylon::ReadUrlList(path_), QStringList{"kept"});
    }

    void deleteNeedsASelection() {
        openPage();
        add("one");
        add("two");
        auto* list = child<QListWidget>("addressListWidget");
        // Delete without a selection must change nothing; after choosing row 1, only "two" is
        // removed.
        list->clearSelection();
        child<QPushButton>("deleteButton")->click();
        QCOMPARE(shownList(), (QStringList{"one", "two"}));
        list->setCurrentRow(1);
        child<QPushButton>("deleteButton")->click();
        QCOMPARE(shownList(), QStringList{"one"});
        // The page's editor must hold the same entries as the widget shows.
        QCOMPARE(page_->editor().entries(), QStringList{"one"});
    }

    void saveWritesTheListInListOrder() {
        openPage();
        add("b");
        add("A");
        // The box starts unticked because there is no file, so this click turns it on and SetEvent
        // is saved as 1.
        child<QCheckBox>("openOnInsertionCheckBox")->click();
        child<QPushButton>("saveButton")->click();
        QCOMPARE(boxes_->size(), std::size_t(1));
        QCOMPARE(boxes_->back().text, text("SET_SUCCESS"));
        QCOMPARE(pylon::ReadSetEvent(path_), 1);
        QCOMPARE(pylon::ReadUrlList(path_), (QStringList{"A", "b"}));
        // A second save must produce byte-identical content, so saving does not drift or reorder.
        const QByteArray once = pylon::test::readFileBytes(path_);
        child<QPushButton>("saveButton")->click();
        QCOMPARE(pylon::test::readFileBytes(path_), once);
    }

    void emptyListLeavesSetEventAlone() {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The extra REQUEST_CERT section must survive the save, while the emptied list drops
        // TotalNum and the URL keys yet leaves SetEvent as it was.
        file.write("[Setting]\nSetEvent=1\nTotalNum=1\nURL0=gone\n[REQUEST_CERT]\nREQUEST=1\n");
        file.close();
        openPage();
        auto* list = child<QListWidget>("addressListWidget");
        list->setCurrentRow(0);
        child<QPushButton>("deleteButton")->click();
        child<QPushButton>("saveButton")->click();
        QCOMPARE(boxes_->back().text, text("SET_SUCCESS"));
        const QByteArray content = pylon::test::readFileBytes(path_);
        QVERIFY(content.contains("SetEvent=1"));
        QVERIFY(!content.contains("TotalNum"));
        QVERIFY(!content.contains("URL0"));
        QVERIFY(content.contains("REQUEST=1"));
    }

    void failedSaveWarnsAndKeepsTheList() {
        // A directory in the file's place cannot be replaced.
        QVERIFY(QDir().mkpath(path_));
        openPage();
        add("kept");
        child<QPushButton>("saveButton")->click();
        QCOMPARE(boxes_->size(), std::size_t(1));
        QCOMPARE(boxes_->back().text, text("IDS_SET_FAILED"));
        // Ensures the failure text exists, so the warning comparison cannot pass on two empty
        // strings.
        QVERIFY(!text("IDS_SET_FAILED").isEmpty());
        QCOMPARE(boxes_->back().icon, pylon::BoxIcon::Warning);
        QCOMPARE(shownList(), QStringList{"kept"});
        // init's QFile::remove cannot delete a directory, so it is removed here to let later tests
        // create the file.
        QVERIFY(QDir(path_).removeRecursively());
    }
};

// Generates main for this test class. The .moc include is needed because a Q_OBJECT class is
// defined in this .cpp.
QTEST_MAIN(TestWebSetPage)
#include "tst_websetpage.moc"
