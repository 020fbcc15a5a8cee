// The main frame's start with tokens already present, on the virtual
// backend: their work runs on the worker while the view lists them.
#include "app/cmainframe.h"
#include "app/cpylonview.h"
#include "platform/messageboxes.h"
#include "token/tokenbinding.h"
#include "tokensimfixture.h"
#include "view/appcontext.h"
#include "view/cpylondoc.h"
#include "virtualbinding.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

using pylon::test::TokenSimFixture;

namespace {

tokensim::TokenSpec tokenSpec(const QString& id) {
    tokensim::TokenSpec recipe;
    recipe.id = id;
    recipe.label = id;
    recipe.pinTag = tokensim::PinTag::One;  // no reminder box in the way
    return recipe;
}

}  // namespace

class TestFrameStart : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TokenSimFixture> world_;

private Q_SLOTS:
    void initTestCase() {
        world_ = std::make_unique<TokenSimFixture>();
        if (!pylon::test::virtualBinding().isDeviceLoaded() ||
            !pylon::test::virtualBinding().isCommandLoaded()) {
            QSKIP("the virtual backend is not built");
        }
    }

    void cleanupTestCase() {
        pylon::test::virtualBinding().release();
        world_.reset();
    }

    // Listed in reader order "Reader B", "Reader A", "Reader C" (and an empty
    // "Reader E"): the work of
    // the last reader must not leave its token chosen over the first listed.
    void severalTokensAtStartChooseTheFirstListed() {
        TokenSimFixture& sim = *world_;
        for (const char* reader : {"Reader B", "Reader A", "Reader C"}) {
            sim.insertNew(tokenSpec(QString::fromLatin1(reader).replace(' ', '-')),
                          QString::fromLatin1(reader));
        }
        sim.addReader(QStringLiteral("Reader E"));
        AppContext ctx(pylon::test::virtualBinding());
        ctx.values.WindowTitle = StartupValues::fetchWindowTitle(ctx.api);
        ctx.values.fetchRest(ctx.api);
        ctx.boxes.setResponder([](const pylon::BoxRequest&) { return pylon::BoxAnswer::Ok; });
        CPylonDoc doc;
        doc.OnNewDocument(ctx.values.WindowTitle);
        QTemporaryDir dir;
        CMainFrame frame(ctx, doc);
        frame.setDeviceEventOptions(
            {dir.filePath(QStringLiteral("URLSet.ini")), std::chrono::milliseconds(50)});
        frame.setTrayAvailable(true);
        QVERIFY(frame.create());

        // The last reader is registered after every token's work has posted
        // its refresh; handling what is posted by then covers every refresh.
        QTRY_COMPARE_WITH_TIMEOUT(
            sim.callCount(QStringLiteral("QLSetDevChgFunc"), QStringLiteral("Reader E")), 1, 20000);
        QCoreApplication::sendPostedEvents(&frame);
        const auto* combo = frame.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("Reader A"));
        QCOMPARE(ctx.token.ReaderName, QStringLiteral("Reader A"));

        // A token inserted later is the chosen one, as before.
        sim.insertNew(tokenSpec(QStringLiteral("Reader-E")), QStringLiteral("Reader E"));
        QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 4, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), QStringLiteral("Reader E"), 20000);
        QCOMPARE(ctx.token.ReaderName, QStringLiteral("Reader E"));
    }
};

QTEST_MAIN(TestFrameStart)
#include "tst_framestart.moc"
