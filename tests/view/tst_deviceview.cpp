/*
 * Tests the main view as a whole on the simulated backend. The tests cover how the reader list is
 * filled, sorted and limited, and which token stays chosen across refreshes. They also cover which
 * pages the sheet holds for the chosen token's flags, the default PIN check, the refresh button
 * and the layout. Each test inserts tokens before building the Harness and the view, calls
 * OnInitialUpdate, then changes the backend and calls Refresh to see how the view follows. Message
 * boxes are recorded in h.shown; most tests expect none, and the listing-limit test swaps in a
 * responder that re-enters the view.
 */
#include "tst_deviceview.h"

#include "app/cpylonview.h"
#include "harness.h"
#include "pages/cdeviceinfopage.h"
#include "support/readerlist.h"
#include "support/textsource.h"
#include "view/cqlcspsheet.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// A missing combo box gives an empty list rather than a null dereference.
QStringList entries(const CPylonView& view) {
    auto* combo = view.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
    QStringList items;
    for (int i = 0; combo && i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

QComboBox* combo(const CPylonView& view) {
    return view.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
}

QStringList pageNames(const CPylonView& view) {
    QStringList names;
    // Object names in tab order, so a comparison checks both which pages are present and their
    // order.
    for (int i = 0; i < view.sheet()->count(); ++i) {
        names << view.sheet()->widget(i)->objectName();
    }
    return names;
}

// Fails with the reader's name when it is not listed. activated is emitted by hand because
// setCurrentIndex does not emit it.
void choose(CPylonView& view, const QString& reader) {
    QComboBox* box = combo(view);
    const int index = box->findText(reader);
    QVERIFY2(index >= 0, qPrintable(reader));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// The full page set in tab order, as the tests expect for flags 1.
const QStringList kAllPages{"deviceInfoPage", "changePinPage", "certManagePage", "webSetPage"};

}  // namespace

void TestDeviceView::init() {
    if (!SimTokens().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// With no reader at all, only the device page exists and every device field stays empty. Renaming
// is disabled, and neither start-up nor Refresh shows a box.
void TestDeviceView::noTokenShowsDevicePageOnlyAndNoMessage() {
    SimTokens sim;
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    QVERIFY(entries(view).isEmpty());
    QCOMPARE(h.ctx.token.DeviceCount, 0);
    QCOMPARE(pageNames(view), QStringList{"deviceInfoPage"});
    QVERIFY(h.shown->empty());
    auto* changeLabel = view.findChild<QPushButton*>(QStringLiteral("changeLabelButton"));
    QVERIFY(!changeLabel->isEnabled());
    for (const char* field : {"labelLineEdit", "typeLineEdit", "totalSizeLineEdit",
                              "freeSizeLineEdit", "serialLineEdit"}) {
        QVERIFY2(view.findChild<QLineEdit*>(QLatin1String(field))->text().isEmpty(), field);
    }
    view.Refresh();
    QVERIFY(h.shown->empty());
}

// Readers go in out of order and in mixed case. The expected list puts "alpha Reader" first, so
// the sort ignores case, and start-up chooses that first entry.
void TestDeviceView::listIsSortedAndRefreshKeepsTheChosenToken() {
    SimTokens sim;
    sim.insert("Zulu Reader", SimTokens::token("z", 5));
    sim.insert("alpha Reader", SimTokens::token("a", 5));
    sim.insert("Mike Reader", SimTokens::token("m", 4));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    QCOMPARE(entries(view), (QStringList{"alpha Reader", "Mike Reader", "Zulu Reader"}));
    QCOMPARE(h.ctx.token.ReaderName, QStringLiteral("alpha Reader"));

    choose(view, "Mike Reader");
    QCOMPARE(h.ctx.token.Label, QStringLiteral("m label"));
    // Refresh keeps Mike Reader chosen and re-reads that same token's label and serial, not those
    // of the first entry.
    view.Refresh();
    QCOMPARE(combo(view)->currentText(), QStringLiteral("Mike Reader"));
    QCOMPARE(h.ctx.token.ReaderName, QStringLiteral("Mike Reader"));
    QCOMPARE(h.ctx.token.Label, QStringLiteral("m label"));
    QCOMPARE(h.ctx.token.SerialNumber, QStringLiteral("SN-m"));
    QVERIFY(h.shown->empty());
}

// With one other reader left, it becomes chosen with its own flags. With two, nothing is chosen,
// the flags become kFlagsUnknown and only the device page remains, since the read of the withdrawn
// reader fails.
void TestDeviceView::chosenTokenRemoved_data() {
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QString>("chosenAfter");
    QTest::addColumn<uint>("flagsAfter");
    QTest::addColumn<QStringList>("pagesAfter");
    QTest::newRow("one other: it is chosen")
        << QStringList{"Reader A"} << "Reader A" << 1u << kAllPages;
    QTest::newRow("two others: nothing chosen, withdrawn reader fails")
        << QStringList{"Reader A", "Reader C"} << "" << CurrentToken::kFlagsUnknown
        << QStringList{"deviceInfoPage"};
}

void TestDeviceView::chosenTokenRemoved() {
    QFETCH(QStringList, others);
    QFETCH(QString, chosenAfter);
    QFETCH(uint, flagsAfter);
    QFETCH(QStringList, pagesAfter);
    SimTokens sim;
    for (const QString& reader : others) {
        // The token id is the reader's last letter, so "Reader A" holds token "A".
        sim.insert(reader, SimTokens::token(reader.right(1), 1));
    }
    sim.insert("Reader B", SimTokens::token("B", 1));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    choose(view, "Reader B");
    QCOMPARE(pageNames(view), kAllPages);

    sim.remove("Reader B");
    view.Refresh();
    QCOMPARE(combo(view)->currentText(), chosenAfter);
    QCOMPARE(h.ctx.token.AppFlags, flagsAfter);
    QCOMPARE(pageNames(view), pagesAfter);
    // DeviceCount counts the remaining readers, even when none of them is chosen.
    QCOMPARE(h.ctx.token.DeviceCount, static_cast<int32_t>(others.size()));
    QVERIFY(h.shown->empty());
}

// Expected page sets: flags 1 gives all four, flags 4 gives the device and PIN pages, and flags 0
// gives the device page only. Moving to a smaller set records the previous token's flags in
// PrevAppFlags, and choosing Reader 1 again restores all four.
void TestDeviceView::pageSetFollowsTheChosenToken() {
    SimTokens sim;
    sim.insert("Reader 1", SimTokens::token("one", 1));
    sim.insert("Reader 2", SimTokens::token("four", 4));
    sim.insert("Reader 3", SimTokens::token("zero", 0));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    QCOMPARE(pageNames(view), kAllPages);
    choose(view, "Reader 2");
    QCOMPARE(pageNames(view), (QStringList{"deviceInfoPage", "changePinPage"}));
    QCOMPARE(h.ctx.token.PrevAppFlags, 1u);
    choose(view, "Reader 1");
    QCOMPARE(pageNames(view), kAllPages);
    choose(view, "Reader 3");
    QCOMPARE(pageNames(view), QStringList{"deviceInfoPage"});
    // With only the device page left, the sheet's current index falls back to 0.
    QCOMPARE(view.sheet()->currentIndex(), 0);
    choose(view, "Reader 1");
    QCOMPARE(pageNames(view), kAllPages);
}

// A free size above the total keeps the free value as given, while the total is taken as 0 and its
// field left empty.
void TestDeviceView::freeAboveTotalShowsNoTotal() {
    SimTokens sim;
    tokensim::TokenSpec odd = SimTokens::token("odd", 5);
    odd.totalSize = 4096;
    odd.freeSize = 8192;
    sim.insert("Reader", odd);
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    QCOMPARE(h.ctx.token.FreeSize, 8192u);
    QCOMPARE(h.ctx.token.TotalSize, 0u);
    QVERIFY(view.findChild<QLineEdit*>(QStringLiteral("totalSizeLineEdit"))->text().isEmpty());
    // The free size text is the number, one space, then IDS_BYTE.
    QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("freeSizeLineEdit"))->text(),
             QStringLiteral("8192 ") + h.text("DeviceInfoPage", "IDS_BYTE"));
}

// Ten tokens are listed without a message, and an empty reader beside them does not count against
// the ten. An eleventh token is refused with one IDS_RETRY_DEV box.
void TestDeviceView::listingLimits_data() {
    QTest::addColumn<int>("tokens");
    QTest::addColumn<bool>("emptyReaderToo");
    QTest::addColumn<bool>("refused");
    QTest::newRow("ten") << 10 << false << false;
    QTest::newRow("ten beside an empty reader") << 10 << true << false;
    QTest::newRow("eleven") << 11 << false << true;
}

void TestDeviceView::listingLimits() {
    QFETCH(int, tokens);
    QFETCH(bool, emptyReaderToo);
    QFETCH(bool, refused);
    SimTokens sim;
    if (emptyReaderToo) {
        QVERIFY(sim.fixture().addReader("Reader 99"));
    }
    QStringList all;
    for (int i = 0; i < tokens; ++i) {
        // Ids are zero-padded to two digits (t00, t01, ...), so the sorted reader names follow the
        // numeric order.
        const QString id = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        all << QStringLiteral("Reader %1").arg(id);
        sim.insert(all.last(), SimTokens::token(id, 5));
    }
    Harness h;
    CPylonView view(h.ctx);
    // The start-up arrivals ask for refreshes, which the box's loop runs;
    // each arrival first makes its own reader the chosen one.
    int reentered = 0;
    // Each nested Refresh is counted in reentered, so the test can check that every inserted
    // reader was tried.
    h.ctx.boxes.setResponder([&](const pylon::BoxRequest& request) {
        h.shown->push_back(request);
        if (h.shown->size() > 1) {
            return pylon::BoxAnswer::Ok;  // a nested box: end here, no endless nesting
        }
        for (const QString& reader : all) {
            h.ctx.token.ReaderName = reader;
            view.Refresh();
            ++reentered;
        }
        return pylon::BoxAnswer::Ok;
    });
    view.OnInitialUpdate();
    const QStringList listed = entries(view);
    // The list and DeviceCount stop at ten, and whatever reader was set last, the first listed
    // entry ends up chosen with its label shown.
    QCOMPARE(listed.size(), 10);
    QCOMPARE(h.ctx.token.DeviceCount, 10);
    QCOMPARE(combo(view)->currentIndex(), 0);
    QCOMPARE(h.ctx.token.ReaderName, listed.first());
    QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("labelLineEdit"))->text(),
             h.ctx.token.Label);
    // mid(7) drops the seven characters of "Reader ", leaving the token id, so the label belongs
    // to the chosen entry.
    QCOMPARE(h.ctx.token.Label, listed.first().mid(7) + QStringLiteral(" label"));
    if (!refused) {
        QVERIFY(h.shown->empty());
        return;
    }
    // Only the eleven-token row gets here: the first box ran one refresh per reader, and no nested
    // refresh added a second box.
    QCOMPARE(reentered, tokens);
    QCOMPARE(h.shown->size(), std::size_t{1});
    const pylon::BoxRequest& box = h.shown->front();
    QCOMPARE(box.text, h.text("PylonView", "IDS_RETRY_DEV"));
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(box.icon, pylon::BoxIcon::Question);
    QCOMPARE(box.caption, h.ctx.values.WindowTitle);

    // The reader left out is never the chosen one, even when it arrived last.
    QStringList unlisted = all;
    for (const QString& reader : listed) {
        unlisted.removeOne(reader);
    }
    QCOMPARE(unlisted.size(), 1);
    // The left-out reader is chosen by hand. Refresh shows the refusal box again but keeps the
    // first entry, and QC_GetHWApp is never called on that reader.
    h.ctx.token.ReaderName = unlisted.first();
    view.Refresh();
    QCOMPARE(h.shown->size(), std::size_t{2});
    QCOMPARE(combo(view)->currentText(), listed.first());
    QVERIFY(!sim.calls("QC_GetHWApp").contains(unlisted.first()));
}

void TestDeviceView::overLongReaderNamesAreNeverAsked_data() {
    QTest::addColumn<QString>("tooLong");
    // "Reader " is 7 bytes, plus 56 bytes of x, so any further byte or multi-byte character
    // crosses the limit.
    const QString fits = QStringLiteral("Reader ") + QString(56, QLatin1Char('x'));  // 63 bytes
    QTest::newRow("64 bytes") << fits + QLatin1Char('y');
    QTest::newRow("63 bytes and a two-byte character") << fits + QChar(0x00E9);
}

void TestDeviceView::overLongReaderNamesAreNeverAsked() {
    QFETCH(QString, tooLong);
    SimTokens sim;
    // The longest name that fits names a token of its own, so a cut name
    // would read the wrong token.
    const QString fits = tooLong.left(63);
    QCOMPARE(fits.toUtf8().size(), 63);
    sim.insert(fits, SimTokens::token("fits", 5));
    sim.insert(tooLong, SimTokens::token("long", 1));
    // A ReaderList of its own shows the library does report the long name, so its absence from the
    // view comes from the view's own check.
    pylon::ReaderList readers;
    readers.refill(SimTokens::binding());
    QVERIFY(readers.names().contains(tooLong.toUtf8()));  // the library does list it
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    // Only the fitting name is listed and counted, and its own token's label is shown.
    QCOMPARE(entries(view), QStringList{fits});
    QCOMPARE(h.ctx.token.DeviceCount, 1);
    QCOMPARE(h.ctx.token.Label, QStringLiteral("fits label"));
    view.Refresh();
    QVERIFY(h.shown->empty());
    // No logged call names the long reader, neither at start-up nor on Refresh.
    for (const auto& call : sim.fixture().callLog()) {
        QVERIFY2(call.reader != tooLong, qPrintable(call.entry));
    }
}

// A fault on Reader B's state query cuts the list at what came before it, and Refresh shows one
// Question box. DeviceCount is still expected to be 3 and Reader C to stay chosen.
void TestDeviceView::failingStateQueryStopsTheListing() {
    SimTokens sim;
    sim.insert("Reader A", SimTokens::token("a", 5));
    sim.insert("Reader B", SimTokens::token("b", 5));
    sim.insert("Reader C", SimTokens::token("c", 5));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    choose(view, "Reader C");
    sim.fault("QLGetDevState", "Reader B", PY_ERR_STORAGE);
    view.Refresh();
    QCOMPARE(entries(view), QStringList{"Reader A"});
    QCOMPARE(h.shown->size(), std::size_t{1});
    QCOMPARE(h.shown->front().icon, pylon::BoxIcon::Question);
    QCOMPARE(h.ctx.token.DeviceCount, 3);
    QCOMPARE(h.ctx.token.ReaderName, QStringLiteral("Reader C"));
}

// tag sets how the fixture marks whether the user PIN was changed. The check against
// DefaultUserPin is expected only in mode 1, when the tag does not show a change and more than one
// attempt is left. Each refused check costs one attempt and shows one box. Example: retries 6
// refused four times leaves 2, and retries 2 stops after one refusal at 1.
void TestDeviceView::defaultPinCheck_data() {
    QTest::addColumn<int>("pinModeEx");
    QTest::addColumn<QByteArray>("userPin");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("verifyCalls");
    QTest::addColumn<int>("retriesLeft");
    using tokensim::PinTag;
    const QByteArray mine("24682468");
    const QByteArray factory("12345678");
    // Four selections each: the first show and three refreshes. Every refusal
    // shows one message.
    QTest::newRow("mode off") << 0 << mine << int(PinTag::Missing) << 6 << 0 << 6;
    QTest::newRow("never changed, default accepted")
        << 1 << factory << int(PinTag::Missing) << 6 << 4 << 6;
    QTest::newRow("tag 0, default refused") << 1 << mine << int(PinTag::Zero) << 6 << 4 << 2;
    QTest::newRow("tag byte 1: PIN changed") << 1 << mine << int(PinTag::One) << 6 << 0 << 6;
    QTest::newRow("tag char 1: PIN changed") << 1 << mine << int(PinTag::CharOne) << 6 << 0 << 6;
    QTest::newRow("one attempt left") << 1 << mine << int(PinTag::Missing) << 1 << 0 << 1;
    QTest::newRow("two attempts left: the last is kept")
        << 1 << mine << int(PinTag::Missing) << 2 << 1 << 1;
}

void TestDeviceView::defaultPinCheck() {
    QFETCH(int, pinModeEx);
    QFETCH(QByteArray, userPin);
    QFETCH(int, tag);
    QFETCH(int, retries);
    QFETCH(int, verifyCalls);
    QFETCH(int, retriesLeft);
    SimTokens sim;
    sim.setConfig("PinModeEx", QString::number(pinModeEx));
    sim.setConfig("DefaultUserPin", "12345678");
    tokensim::TokenSpec t = SimTokens::token("k", 5, userPin);
    t.retries = retries;
    // The tag column holds an int, so it is cast back to the enum here.
    sim.insert("Reader", t, static_cast<tokensim::PinTag>(tag));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    for (int i = 0; i < 3; ++i) {
        view.Refresh();
    }
    QCOMPARE(sim.calls("QC_VerifyUserPin").size(), verifyCalls);
    QCOMPARE(sim.userPinRetries("k"), retriesLeft);
    // Boxes follow only refusals: an accepted factory PIN is checked four times but shows none.
    const bool refusals = userPin != "12345678" && verifyCalls > 0;
    QCOMPARE(h.shown->size(), std::size_t(refusals ? verifyCalls : 0));
    for (const pylon::BoxRequest& box : *h.shown) {
        QCOMPARE(box.text, h.text("PylonView", "PYLON_VERIFYPIN_ERR"));
        QCOMPARE(box.icon, pylon::BoxIcon::Question);
    }
}

void TestDeviceView::refreshButtonRerunsArrivalWork() {
    SimTokens sim;
    sim.insert("Reader B", SimTokens::token("b", 5));
    sim.insert("Reader A", SimTokens::token("a", 1));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    auto* refresh = view.findChild<QPushButton*>(QStringLiteral("refreshButton"));
    QVERIFY(!refresh->text().isEmpty());
    // Without the frame's handler the button still refreshes.
    sim.clearCalls();
    refresh->click();
    // One CSPUnAllIECert call per click shows that the refresh ran.
    QCOMPARE(sim.calls("CSPUnAllIECert").size(), 1);

    // Held by a shared pointer, so the handler's copy and the test see the same list.
    auto arrived = std::make_shared<QStringList>();
    view.setArrivalHandler([arrived](const QString& reader) {
        *arrived << reader;
        return 0;
    });
    // Inserted after start-up, so only the refresh itself can report this reader.
    sim.insert("Reader C", SimTokens::token("c", 4));
    refresh->click();
    // Every present reader reaches the handler, in sorted order, including the one inserted after
    // start-up.
    QCOMPARE(*arrived, (QStringList{"Reader A", "Reader B", "Reader C"}));
    QCOMPARE(sim.calls("CSPUnAllIECert").size(), 2);
    QVERIFY(h.shown->empty());
}

// SelectPinPage switches to the PIN page at index 1, and Refresh keeps it. Choosing a flags-0
// token falls back to the device page, and SelectPinPage then does nothing.
void TestDeviceView::pinPageSelectionSurvivesRefresh() {
    SimTokens sim;
    sim.insert("Reader A", SimTokens::token("a", 5));
    sim.insert("Reader B", SimTokens::token("b", 0));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    view.SelectPinPage();
    QCOMPARE(view.sheet()->currentWidget()->objectName(), QStringLiteral("changePinPage"));
    QCOMPARE(h.ctx.token.ActivePageIndex, 1);
    view.Refresh();
    QCOMPARE(view.sheet()->currentWidget()->objectName(), QStringLiteral("changePinPage"));

    choose(view, "Reader B");
    QCOMPARE(view.sheet()->currentIndex(), 0);
    QCOMPARE(h.ctx.token.ActivePageIndex, 0);
    view.SelectPinPage();  // no PIN page: nothing happens
    QCOMPARE(view.sheet()->currentIndex(), 0);
}

void TestDeviceView::layoutKeepsNaturalSizesOnTheScreen_data() {
    QTest::addColumn<int>("textBytes");  // 0: the usual texts
    QTest::newRow("usual texts") << 0;
    QTest::newRow("10 kB texts") << 10240;
}

// Checks that the list and button keep the style's natural heights and that the whole frame fits
// the screen's available area. The frame must also have a fixed size with no maximize button, and
// every visible control must lie inside the window. With 10240-byte texts the group title is cut
// with an ellipsis and the full title goes to its tooltip.
void TestDeviceView::layoutKeepsNaturalSizesOnTheScreen() {
    QFETCH(int, textBytes);
    SimTokens sim;
    if (textBytes > 0) {
        sim.useLongTexts(textBytes);
    }
    sim.insert("Reader", SimTokens::token("r", 5));
    Harness h;
    QMainWindow frame;
    // The frame owns the view through the parent pointer, so it is not deleted here.
    auto* view = new CPylonView(h.ctx, &frame);
    frame.setCentralWidget(view);
    view->OnInitialUpdate();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    auto* group = view->findChild<QGroupBox*>(QStringLiteral("deviceGroupBox"));
    auto* list = combo(*view);
    auto* refresh = view->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    // The style's own heights and margins: nothing squeezed, nothing at the edge.
    QVERIFY2(list->height() >= list->sizeHint().height(),
             qPrintable(QString::number(list->height())));
    QVERIFY(refresh->height() >= refresh->sizeHint().height());
    QVERIFY(group->x() > 0);
    QVERIFY(view->sheet()->x() > 0);
    QVERIFY(view->sheet()->geometry().top() > group->geometry().bottom());
    QVERIFY(view->sheet()->width() > 0);
    const QRect area = frame.screen()->availableGeometry();
    QVERIFY(area.contains(frame.frameGeometry()));
    // The frame size kept in the context must be at least the view's size.
    QVERIFY(h.ctx.FrameWidth >= view->width());
    QVERIFY(h.ctx.FrameHeight >= view->height());
    QCOMPARE(frame.minimumSize(), frame.maximumSize());
    QVERIFY(!(frame.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Every control shows whole inside the window.
    for (QWidget* control : view->findChildren<QWidget*>()) {
        if (control->isVisible()) {
            // mapTo gives the control's origin in frame coordinates, so nested controls are
            // checked against the window rather than their parent.
            const QRect inFrame(control->mapTo(&frame, QPoint(0, 0)), control->size());
            QVERIFY2(frame.rect().contains(inFrame), qPrintable(control->objectName()));
        }
    }

    // The expected title is composed from the same three texts in the same way, with the same
    // limit of 128.
    const QString title =
        pylon::compose("%s %s %s",
                       {h.text("PylonView", "IDS_SEL_ONE"), h.ctx.values.DeviceName,
                        h.text("PylonView", "IDS_SAFE_DEV")},
                       128);
    if (textBytes == 0) {
        QCOMPARE(group->title(), title);
        QCOMPARE(refresh->text(), h.text("PylonView", "IDS_BUTTON_DEV_REFRESH"));
    } else {
        // Cut, with the whole text at hand.
        QVERIFY(group->title().endsWith(QChar(0x2026)));
        QCOMPARE(group->toolTip(), title);
    }
}
