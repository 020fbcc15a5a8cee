/*
 * Provides a PIN-change page test with a token simulator and an application context on the shared
 * virtual binding. The constructor sets the simulator's Language config. insertToken() puts one
 * token with a given retry count and PIN tag into kReader. context() builds the AppContext once,
 * on first use, fills in its start-up values and token fields, and records every message box into
 * shown_ while answering Ok.
 */
#include "pinpageworld.h"
#include "virtualbinding.h"

#include "support/textsource.h"

#include <QTest>

TokenBinding& PinPageWorld::binding() {
    return pylon::test::virtualBinding();
}

PinPageWorld::PinPageWorld() {
    sim_.setConfig(QStringLiteral("Language"), QStringLiteral("0409"));
}

bool PinPageWorld::ready() {
    return sim_.isValid() && binding().isCommandLoaded() && binding().isDeviceLoaded();
}

void PinPageWorld::configure(const QString& key, const QString& value) {
    // QVERIFY returns from this function on failure, so callers must check the test's failure
    // state themselves.
    QVERIFY(sim_.setConfig(key, value));
}

void PinPageWorld::insertToken(int retries, tokensim::PinTag tag) {
    tokensim::TokenSpec recipe;
    recipe.id = QStringLiteral("pin-token");
    recipe.serial = QStringLiteral("SN-PIN");
    recipe.appFlags = 1;
    recipe.pin = kPin;
    recipe.retries = retries;
    recipe.pinTag = tag;
    // insertNew must answer with the reader that was asked for, or the test fails here.
    QCOMPARE(sim_.insertNew(recipe, QLatin1String(kReader)), QLatin1String(kReader));
}

AppContext& PinPageWorld::context() {
    // The context is created on the first call only, and later calls return the same one.
    if (!ctx_) {
        ctx_ = std::make_unique<AppContext>(binding());
        ctx_->values.WindowTitle = StartupValues::fetchWindowTitle(ctx_->api);
        ctx_->values.fetchRest(ctx_->api);
        ctx_->boxes.setDefaultCaption(ctx_->values.WindowTitle);
        // Each box request is appended to the list shown_ points to and answered Ok without being
        // shown, so tests can inspect the boxes afterwards.
        ctx_->boxes.setResponder([boxes = shown_](const pylon::BoxRequest& request) {
            boxes->push_back(request);
            return pylon::BoxAnswer::Ok;
        });
        ctx_->token.ReaderName = QLatin1String(kReader);
        ctx_->token.AppFlags = 1;
        ctx_->token.DeviceCount = 1;
    }
    return *ctx_;
}

QString PinPageWorld::text(const char* key) const {
    // Before context() has been called there are no texts, so the result is empty.
    return ctx_ ? ctx_->texts.text("ChangePINPage", key) : QString();
}
