#pragma once

// What the frame suites share: one virtual-token world for the whole run
// (the device library's watcher does not follow a switch to another state
// directory once it has started; tests use reader names and token ids of
// their own instead) and small look-ups on the frame.
#include "app/cmainframe.h"
#include "app/cpylonview.h"
#include "framecontext.h"
#include "pages/cchangepinpage.h"
#include "tokensimfixture.h"
#include "view/cqlcspsheet.h"

#include <QComboBox>
#include <QObject>
#include <QTest>

#include <memory>

using pylon::test::TokenSimFixture;

namespace frame_suite {

// The run's world, made by the first suite and ended by main().
std::unique_ptr<TokenSimFixture>& world();

// The suites' initTestCase: the world, or a skip when the backend is missing.
bool worldReady();

// The suites' cleanup: tokens out, faults and settings gone.
void emptyReaders();

inline tokensim::TokenSpec tokenSpec(const QString& id,
                                     tokensim::PinTag tag = tokensim::PinTag::One,
                                     bool withContainer = true) {
    tokensim::TokenSpec recipe;
    recipe.id = id;
    recipe.label = id;
    recipe.pinTag = tag;
    if (withContainer) {
        recipe.containers.push_back({QStringLiteral("c-") + id});
    }
    return recipe;
}

inline QStringList comboItems(const CMainFrame& frame) {
    QStringList items;
    const auto* combo = frame.findChild<QComboBox*>(QStringLiteral("deviceComboBox"));
    for (int i = 0; combo && i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// A reader name no earlier test used: the device library keeps what it last
// saw per reader name across state directories.
inline QString fresh(const char* base) {
    static int serial = 0;
    return QStringLiteral("%1 %2").arg(QLatin1String(base)).arg(++serial);
}

inline QString missingUrlSet() {
    return QStringLiteral("/nonexistent/URLSet.ini");
}

inline QString freshId(const char* base) {
    return fresh(base).replace(QLatin1Char(' '), QLatin1Char('-'));
}

// The start-up enumeration runs on the frame's worker: a token inserted
// before its reader is registered would go unseen.
inline bool registered(const TokenSimFixture& sim, const QString& reader) {
    return QTest::qWaitFor(
        [&] { return sim.callCount(QStringLiteral("QLSetDevChgFunc"), reader) > 0; }, 20000);
}

// Where the first call of entry (for reader, when given) is in the call log.
inline qsizetype indexOfCall(const TokenSimFixture& sim, const char* entry,
                             const QString& reader = {}) {
    const auto log = sim.callLog();
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log[i].entry == QLatin1String(entry) && (reader.isEmpty() || log[i].reader == reader)) {
            return i;
        }
    }
    return -1;
}

inline bool onPinPage(const CMainFrame& frame) {
    return qobject_cast<CChangePINPage*>(frame.view()->sheet()->currentWidget()) != nullptr;
}

// The start and end of every frame test: the shared world, an empty call
// log before each test, no token left in after it.
class FrameSuite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!worldReady()) {
            QSKIP("the virtual backend is not built");
        }
    }

    void init() { world()->clearCallLog(); }

    void cleanup() { emptyReaders(); }
};

}  // namespace frame_suite
