/*
 * Drives the device information page and the label-change dialog against the simulated tokens. The
 * tests check both what the widgets show and which library entries were called on which reader.
 * Each test builds a SimTokens before its Harness, because the Harness reads its values and texts
 * in its constructor. Message boxes land in h.shown instead of appearing. The dialog is modal, so
 * a test arms whenDialogOpens before clicking the button that opens it, and the filling lambda
 * runs inside the dialog's own event loop.
 */
#include "tst_devicepage.h"

#include "app/cpylonview.h"
#include "harness.h"
#include "pages/cchangelabeldlg.h"
#include "pages/cdeviceinfopage.h"
#include "support/textsource.h"
#include "typing.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Looks the QLineEdit up by object name anywhere below page and assumes it exists.
QString field(const QWidget& page, const char* name) {
    return page.findChild<QLineEdit*>(QLatin1String(name))->text();
}

QPushButton* button(const QWidget& page, const char* name) {
    return page.findChild<QPushButton*>(QLatin1String(name));
}

// Runs fill on the label dialog once it is up, from inside its event loop.
void whenDialogOpens(QObject* context, std::function<void(CChangeLabelDlg&)> fill) {
    // With zero delay and page as context, the timer fires once the dialog's modal loop is
    // running, and it is dropped if the page is gone first.
    QTimer::singleShot(0, context, [fill = std::move(fill)] {
        // Only a label dialog that is already modal is found. If none is, QVERIFY ends the lambda
        // here.
        auto* dialog = qobject_cast<CChangeLabelDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        fill(*dialog);
        if (dialog->isVisible()) {
            dialog->reject();  // a failed check above must not hang the test
        }
    });
}

// Clears first, so the typed text replaces whatever the field held.
void type(CChangeLabelDlg& dialog, const char* name, const QString& text) {
    auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(name));
    edit->clear();
    typeText(edit, text);
}

}  // namespace

// Every test of the suite is skipped when the backend is not ready.
void TestDevicePage::init() {
    if (!SimTokens().ready()) {
        QSKIP("the virtual token backend is not built");
    }
}

// prefix "device" stands for the configured DeviceName, any other prefix is literal, and an empty
// key means no model text. Example: type 3 expects "Quillon" followed by the IDS_QUILLON3000_TYPE
// text, while type 1 expects "NameOfDevice" followed by the IDS_QUILLON1000_TYPE text. Types 0 and
// 5 expect an empty field.
void TestDevicePage::modelRow_data() {
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("key");
    QTest::newRow("1") << 1 << "device"
                       << "IDS_QUILLON1000_TYPE";
    QTest::newRow("2") << 2 << "device"
                       << "IDS_QUILLON2000_TYPE";
    QTest::newRow("3: fixed word") << 3 << "Quillon"
                                   << "IDS_QUILLON3000_TYPE";
    QTest::newRow("4: unknown") << 4 << ""
                                << "IDS_UNKNOW_TYPE";
    QTest::newRow("0: empty") << 0 << ""
                              << "";
    QTest::newRow("5: empty") << 5 << ""
                              << "";
}

void TestDevicePage::modelRow() {
    QFETCH(int, deviceType);
    QFETCH(QString, prefix);
    QFETCH(QString, key);
    SimTokens sim;
    Harness h;
    h.ctx.values.DeviceName = QStringLiteral("NameOfDevice");
    h.ctx.token.DeviceCount = 1;
    h.ctx.token.AppFlags = 5;
    h.ctx.token.DeviceType = deviceType;
    // The context is filled by hand and no token is inserted, so the expected row follows from the
    // fields set above.
    CDeviceInfoPage page(h.ctx, nullptr);
    page.OnSetActive();
    const QString modelText = key.isEmpty() ? QString() : h.text("DeviceInfoPage", qPrintable(key));
    // Guards against a key missing from the language file, which would let the comparison pass on
    // an empty text.
    QVERIFY(key.isEmpty() || !modelText.isEmpty());
    const QString expected =
        (prefix == QLatin1String("device") ? h.ctx.values.DeviceName : prefix) + modelText;
    QCOMPARE(field(page, "typeLineEdit"), expected);
}

// Rows: with no token the normal caption shows but no label. Flags 0, kFlagsUnknown and
// kFlagsContactFirst replace the caption with the matching kept state text and hide the label.
// Flags 1 and 5 show the label and enable renaming.
void TestDevicePage::labelRowStates_data() {
    QTest::addColumn<int>("deviceCount");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("caption");  // "kept:<name>" or a key
    QTest::addColumn<bool>("labelShown");
    QTest::newRow("no token") << 0 << 5u << "IDC_STATIC_DEV_FORMAT_OR_USERNAME" << false;
    QTest::newRow("flags 0") << 1 << 0u << "kept:other" << false;
    QTest::newRow("flags 0x40000000")
        << 1 << CurrentToken::kFlagsUnknown << "kept:refresh" << false;
    QTest::newRow("flags 0x80000000")
        << 1 << CurrentToken::kFlagsContactFirst << "kept:contact" << false;
    QTest::newRow("flags 1") << 1 << 1u << "IDC_STATIC_DEV_FORMAT_OR_USERNAME" << true;
    QTest::newRow("flags 5") << 1 << 5u << "IDC_STATIC_DEV_FORMAT_OR_USERNAME" << true;
}

void TestDevicePage::labelRowStates() {
    QFETCH(int, deviceCount);
    QFETCH(uint, flags);
    QFETCH(QString, caption);
    QFETCH(bool, labelShown);
    SimTokens sim;
    Harness h;
    CPylonView view(h.ctx);  // keeps the state texts
    // Checked first, so the kept-text rows cannot pass by comparing two empty strings.
    QVERIFY(!h.ctx.kept.OtherAppText.isEmpty());
    // The pages come from the sheet without OnInitialUpdate, and the token fields are set by hand
    // after it.
    view.ensureSheet();
    h.ctx.token.DeviceCount = deviceCount;
    h.ctx.token.AppFlags = flags;
    h.ctx.token.Label = QStringLiteral("My Key");
    h.ctx.token.FreeSize = 100;
    CDeviceInfoPage& page = *view.deviceInfoPage();
    page.OnSetActive();
    const QString expectedCaption = caption == "kept:other"     ? h.ctx.kept.OtherAppText
                                    : caption == "kept:refresh" ? h.ctx.kept.RefreshText
                                    : caption == "kept:contact"
                                        ? h.ctx.kept.ContactFirstText
                                        : h.text("DeviceInfoPage", qPrintable(caption));
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("labelCaptionLabel"))->text(), expectedCaption);
    QCOMPARE(field(page, "labelLineEdit"), labelShown ? QStringLiteral("My Key") : QString());
    QCOMPARE(button(page, "changeLabelButton")->isEnabled(), labelShown);
    QCOMPARE(button(page, "changeLabelButton")->text(),
             h.text("DeviceInfoPage", "IDS_CHANGE_LABEL"));
    // Free size shows whenever a token is counted, even in the state rows where the label is
    // hidden.
    QCOMPARE(field(page, "freeSizeLineEdit").isEmpty(), deviceCount == 0);
    // Activating the device page records index 0 in the context.
    QCOMPARE(h.ctx.token.ActivePageIndex, 0);
}

// The card identifier is expected in the serial row up to 62 characters. At 63, or when there is
// none, the token's serial "SN-mine" shows instead.
void TestDevicePage::serialFromTheChosenToken_data() {
    QTest::addColumn<QByteArray>("cid");
    QTest::addColumn<bool>("cidShown");
    QTest::newRow("62 characters") << QByteArray(62, '6') << true;
    QTest::newRow("63 characters") << QByteArray(63, '7') << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TestDevicePage::serialFromTheChosenToken() {
    QFETCH(QByteArray, cid);
    QFETCH(bool, cidShown);
    SimTokens sim;
    // The first reader holds another token, so a read of the wrong reader shows.
    tokensim::TokenSpec other = SimTokens::token("other", 5);
    other.cid = "CID-OF-THE-OTHER-TOKEN";
    sim.insert("Reader 1", other);
    tokensim::TokenSpec mine = SimTokens::token("mine", 5);
    mine.cid = cid;
    sim.insert("Reader 2", mine);
    Harness h;
    CPylonView view(h.ctx);
    // Start-up chooses the first listed reader, Reader 1, which holds the other token.
    view.OnInitialUpdate();
    auto* combo = view.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
    combo->setCurrentIndex(combo->findText("Reader 2"));
    // Cleared after start-up, so only the calls caused by the choice below are counted.
    sim.clearCalls();
    // setCurrentIndex does not emit activated, the signal for a user's choice, so it is emitted by
    // hand.
    Q_EMIT combo->activated(combo->currentIndex());
    QCOMPARE(field(*view.deviceInfoPage(), "serialLineEdit"),
             cidShown ? QString::fromLatin1(cid) : QStringLiteral("SN-mine"));
    // The choice expects exactly one connect, on Reader 2, then one CID read and one disconnect.
    QCOMPARE(sim.calls("QLConnectDev"), QStringList{"Reader 2"});
    QCOMPARE(sim.calls("HWReadCID").size(), 1);
    QCOMPARE(sim.calls("QLDisconnectDev").size(), 1);
}

// With MinPinLength 6 and MaxPinLength 16, OK is expected only with a non-empty label and a PIN of
// 6 to 12 characters, that is, up to maximum - 4. labelKept is what the dialog keeps: at most 32
// UTF-8 bytes, cut only between characters. Example: twelve U+00E9 take 24 bytes and each U+6C49
// takes 3. Two of them make 30, and a third would make 33, so it is dropped.
void TestDevicePage::dialogOkRule_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("labelKept");
    QTest::addColumn<bool>("enabled");
    const QString l32(32, 'L');
    QTest::newRow("both empty") << ""
                                << ""
                                << "" << false;
    QTest::newRow("empty label") << ""
                                 << "123456"
                                 << "" << false;
    QTest::newRow("PIN at minimum") << "a"
                                    << "123456"
                                    << "a" << true;
    QTest::newRow("PIN below minimum") << "a"
                                       << "12345"
                                       << "a" << false;
    QTest::newRow("PIN at maximum - 4") << "a"
                                        << "123456789012"
                                        << "a" << true;
    QTest::newRow("PIN at maximum - 3") << "a"
                                        << "1234567890123"
                                        << "a" << false;
    QTest::newRow("33rd byte cannot be typed") << l32 + "X"
                                               << "123456" << l32 << true;
    QTest::newRow("multi-byte label stops on a character")
        << QString(12, QChar(0x00E9)) + QString(3, QChar(0x6C49)) << "123456"
        << QString(12, QChar(0x00E9)) + QString(2, QChar(0x6C49)) << true;
}

void TestDevicePage::dialogOkRule() {
    QFETCH(QString, label);
    QFETCH(QString, pin);
    QFETCH(QString, labelKept);
    QFETCH(bool, enabled);
    SimTokens sim;
    Harness h;
    h.ctx.values.MinPinLength = 6;
    h.ctx.values.MaxPinLength = 16;
    CChangeLabelDlg dialog(h.ctx, nullptr);
    // OK starts disabled before anything is typed, and the PIN field echoes as a password.
    QVERIFY(!button(dialog, "okButton")->isEnabled());
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("pinLineEdit"))->echoMode(),
             QLineEdit::Password);
    type(dialog, "labelLineEdit", label);
    type(dialog, "pinLineEdit", pin);
    // labelBytes is the UTF-8 form, and decoding it shows where the cut fell.
    QCOMPARE(QString::fromUtf8(dialog.labelBytes()), labelKept);
    QVERIFY(dialog.labelBytes().size() <= 32);
    QCOMPARE(button(dialog, "okButton")->isEnabled(), enabled);
    // The title joins the dialog section's IDS_REVISE, DeviceName and IDS_NAME with no spaces
    // between them.
    QCOMPARE(dialog.windowTitle(), h.text("ChangeLabelDlg", "IDS_REVISE") +
                                       h.ctx.values.DeviceName +
                                       h.text("ChangeLabelDlg", "IDS_NAME"));
}

// A wrong PIN costs one attempt: 3 leaves 2, and 1 leaves 0 with the locked message. The write
// fault leaves both the retries and the label unchanged.
void TestDevicePage::renameOutcomes_data() {
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("retries");
    QTest::addColumn<uint>("writeFault");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("retriesAfter");
    QTest::newRow("success") << "11223344" << 6 << 0u << "success" << 6;
    QTest::newRow("wrong PIN, 2 left") << "99999999" << 3 << 0u << "wrong" << 2;
    QTest::newRow("wrong PIN on the last attempt") << "99999999" << 1 << 0u << "locked" << 0;
    QTest::newRow("write refused") << "11223344" << 6 << PY_ERR_STORAGE << "failed" << 6;
}

void TestDevicePage::renameOutcomes() {
    QFETCH(QString, pin);
    QFETCH(int, retries);
    QFETCH(uint, writeFault);
    QFETCH(QString, outcome);
    QFETCH(int, retriesAfter);
    SimTokens sim;
    tokensim::TokenSpec t = SimTokens::token("k", 5);
    t.retries = retries;
    sim.insert("Reader", t);
    // Only the label write is made to fail, on this reader.
    if (writeFault != 0) {
        sim.fault("QC_WriteLabel", "Reader", writeFault);
    }
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    CDeviceInfoPage& page = *view.deviceInfoPage();
    QVERIFY(button(page, "changeLabelButton")->isEnabled());

    // The non-ASCII character checks that the label survives the trip to the token and back.
    const QString newLabel = QStringLiteral("Renamed ") + QChar(0x00E9);
    // Armed before the click, because click() stays inside the dialog's modal loop until the
    // lambda closes it.
    whenDialogOpens(&page, [newLabel, pin](CChangeLabelDlg& dialog) {
        type(dialog, "labelLineEdit", newLabel);
        type(dialog, "pinLineEdit", pin);
        QVERIFY(button(dialog, "okButton")->isEnabled());
        QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);
    });
    button(page, "changeLabelButton")->click();

    // Each outcome shows exactly one box, with the application title as caption.
    QCOMPARE(h.shown->size(), std::size_t{1});
    const pylon::BoxRequest& box = h.shown->front();
    QCOMPARE(box.caption, h.ctx.values.WindowTitle);
    const auto t2 = [&h](const char* key) { return h.text("DeviceInfoPage", key); };
    const QString name = h.ctx.values.DeviceName;
    if (outcome == "success") {
        // The result texts join the page section's keys with single spaces around DeviceName.
        QCOMPARE(box.text,
                 t2("IDS_REVISE") + ' ' + name + ' ' + t2("IDS_NAME") + ' ' + t2("IDS_SUCCESS"));
        QCOMPARE(box.icon, pylon::BoxIcon::None);
    } else if (outcome == "wrong") {
        // The texts are copied verbatim: the "%d" in the test's text stays.
        QCOMPARE(box.text, QStringLiteral("Wrong PIN.\nAttempts left (%d):2"));
        QCOMPARE(box.icon, pylon::BoxIcon::Warning);
    } else if (outcome == "locked") {
        QCOMPARE(box.text, t2("IDS_USER_PIN_ERR") + ' ' + name + ' ' + t2("IDS_TO_CONTACTOR"));
        QCOMPARE(box.icon, pylon::BoxIcon::Warning);
    } else {
        QCOMPARE(box.text,
                 t2("IDS_REVISE") + ' ' + name + ' ' + t2("IDS_NAME") + ' ' + t2("IDS_FAIL"));
        QCOMPARE(box.icon, pylon::BoxIcon::Warning);
    }
    const bool renamed = outcome == "success";
    // Only a success changes the label, both on the token and in the page field. Every other
    // outcome keeps "k label" in both.
    QCOMPARE(sim.label("k"), renamed ? newLabel : QStringLiteral("k label"));
    QCOMPARE(field(page, "labelLineEdit"), renamed ? newLabel : QStringLiteral("k label"));
    // The context's UserPinRetries follows the token after the attempt: one less per wrong PIN.
    QCOMPARE(h.ctx.token.UserPinRetries, retriesAfter);
}

// Cancel writes nothing and shows no box, yet the page re-reads afterwards. Two retry-count reads
// and one label read are expected, and the page then shows the label and retries changed behind
// its back.
void TestDevicePage::cancelledDialogStillRefreshes() {
    SimTokens sim;
    sim.insert("Reader", SimTokens::token("k", 5));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    CDeviceInfoPage& page = *view.deviceInfoPage();
    // Changed behind the page's back: only a re-read can show it.
    QVERIFY(sim.fixture().editToken("k", [](tokensim::Token& t) {
        t.label = QStringLiteral("Changed elsewhere");
        t.userPin.retries = 4;
    }));
    // Cleared after the edit, so only the calls from opening and cancelling the dialog are
    // counted.
    sim.clearCalls();
    whenDialogOpens(&page, [](CChangeLabelDlg& dialog) {
        type(dialog, "labelLineEdit", QStringLiteral("Never written"));
        type(dialog, "pinLineEdit", QStringLiteral("11223344"));
        QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
    });
    button(page, "changeLabelButton")->click();
    QVERIFY(h.shown->empty());
    QVERIFY(sim.calls("QC_WriteLabel").isEmpty());
    QCOMPARE(sim.calls("QC_GetUserPinRetryNum").size(), 2);
    QCOMPARE(sim.calls("QC_ReadLabel").size(), 1);
    QCOMPARE(h.ctx.token.UserPinRetries, 4);
    QCOMPARE(field(page, "labelLineEdit"), QStringLiteral("Changed elsewhere"));
}

// A label re-read that fails after the dialog closes sets the flags to kFlagsUnknown. The caption
// then switches to the kept refresh text, renaming is disabled and the label field empties.
void TestDevicePage::failedLabelReReadShowsRefreshState() {
    SimTokens sim;
    sim.insert("Reader", SimTokens::token("k", 5));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    CDeviceInfoPage& page = *view.deviceInfoPage();
    // Set after start-up, so the first label read succeeds and only the re-read fails.
    sim.fault("QC_ReadLabel", "Reader", PY_ERR_STORAGE);
    whenDialogOpens(&page, [](CChangeLabelDlg& dialog) { dialog.reject(); });
    button(page, "changeLabelButton")->click();
    QCOMPARE(h.ctx.token.AppFlags, CurrentToken::kFlagsUnknown);
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("labelCaptionLabel"))->text(),
             h.ctx.kept.RefreshText);
    QVERIFY(!button(page, "changeLabelButton")->isEnabled());
    QVERIFY(field(page, "labelLineEdit").isEmpty());
}

// The change happens while the dialog, opened for k1 on Reader 1, is still open. Either a third
// token arrives and is chosen, or Reader 1 is removed. The write is expected to reach k1 only
// while Reader 1 is still there.
void TestDevicePage::renameWhileTokensComeAndGo_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("renamedLabel");  // "k1" after the write; k2 never changes
    QTest::newRow("a third token arrives and is chosen") << "arrive"
                                                         << "k3"
                                                         << "Renamed";
    QTest::newRow("the chosen one of two is removed") << "remove"
                                                      << "k2"
                                                      << "k1 label";
}

void TestDevicePage::renameWhileTokensComeAndGo() {
    QFETCH(QString, change);
    QFETCH(QString, shownAfter);
    QFETCH(QString, renamedLabel);
    SimTokens sim;
    // No card identifier: the serial row then shows the chosen token's serial.
    const auto recipe = [](const QString& id, int retries, int model) {
        tokensim::TokenSpec t = SimTokens::token(id, 5);
        t.retries = retries;
        t.model = model;
        t.cid = QByteArray();
        return t;
    };
    // k3 differs from both in retries and model, so a row read from the wrong token would show in
    // the retries and model text.
    sim.insert("Reader 1", recipe("k1", 6, 1));
    sim.insert("Reader 2", recipe("k2", 4, 1));
    Harness h;
    CPylonView view(h.ctx);
    view.OnInitialUpdate();
    // Start-up chooses Reader 1, so the dialog below is opened for k1.
    QCOMPARE(h.ctx.token.ReaderName, QStringLiteral("Reader 1"));
    CDeviceInfoPage& page = *view.deviceInfoPage();
    sim.clearCalls();

    // sim, view, h and recipe are captured by reference; the lambda runs during click() below,
    // while all of them are alive.
    whenDialogOpens(&page, [&sim, &view, &h, &recipe, change](CChangeLabelDlg& dialog) {
        // What the frame does, in the dialog's loop, when a token comes or goes.
        if (change == "arrive") {
            sim.insert("Reader 3", recipe("k3", 2, 2));
            h.ctx.token.ReaderName = QStringLiteral("Reader 3");
        } else {
            sim.remove("Reader 1");
        }
        // Refresh runs inside the dialog's loop, so the view has moved to its new chosen token
        // before OK is pressed.
        view.Refresh();
        type(dialog, "labelLineEdit", QStringLiteral("Renamed"));
        type(dialog, "pinLineEdit", QStringLiteral("11223344"));
        QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);
    });
    button(page, "changeLabelButton")->click();

    // The label went to the token the PIN was typed for, and only there.
    QCOMPARE(sim.calls("QC_WriteLabel"), QStringList{"Reader 1"});
    QCOMPARE(sim.label("k1"), renamedLabel);
    QCOMPARE(sim.label("k2"), QStringLiteral("k2 label"));
    QCOMPARE(h.shown->size(), std::size_t{1});

    // The page shows the token chosen now, every row from that one token.
    const QString reader = QStringLiteral("Reader ") + shownAfter.right(1);
    auto* combo = view.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
    QCOMPARE(combo->currentText(), reader);
    QCOMPARE(h.ctx.token.ReaderName, reader);
    // Every token here carries flags 5, so 5 shows the flags were read from a present token rather
    // than set to a state value.
    QCOMPARE(h.ctx.token.AppFlags, 5u);
    QCOMPARE(h.ctx.token.UserPinRetries, sim.userPinRetries(shownAfter));
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("labelCaptionLabel"))->text(),
             h.text("DeviceInfoPage", "IDC_STATIC_DEV_FORMAT_OR_USERNAME"));
    QCOMPARE(field(page, "labelLineEdit"), shownAfter + QStringLiteral(" label"));
    QCOMPARE(field(page, "serialLineEdit"), QStringLiteral("SN-") + shownAfter);
    const char* model = shownAfter == "k3" ? "IDS_QUILLON2000_TYPE" : "IDS_QUILLON1000_TYPE";
    QCOMPARE(field(page, "typeLineEdit"),
             h.ctx.values.DeviceName + h.text("DeviceInfoPage", model));
    QVERIFY(button(page, "changeLabelButton")->isEnabled());
    // The last label read must be on the reader shown now, so the label row came from that token.
    const QStringList reReads = sim.calls("QC_ReadLabel");
    QVERIFY(!reReads.isEmpty());
    QCOMPARE(reReads.last(), reader);
}
