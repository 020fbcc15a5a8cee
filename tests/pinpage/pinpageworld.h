#pragma once

#include "app/appcontext.h"
#include "platform/messageboxes.h"
#include "token/tokenbinding.h"
#include "tokensimfixture.h"

#include <QString>

#include <memory>
#include <vector>

// One virtual token world for a PIN page test: a private backend state, one
// binding for the whole run, and an application context whose message boxes
// are recorded and answered instead of shown. Texts come from the backend's
// own English language file.
class PinPageWorld {
public:
    static constexpr const char* kReader = "Reader A";
    static constexpr const char* kPin = "k3y-Pin9";

    PinPageWorld();

    // Call after the configuration a test needs: the context reads the
    // start-up values (PIN limits) when it is made.
    void configure(const QString& key, const QString& value);
    // A token holding the user application, with a known PIN and retries.
    void insertToken(int retries = 6, tokensim::PinTag tag = tokensim::PinTag::Zero);
    // Builds the context (after configure and insertToken).
    AppContext& context();

    bool ready();
    pylon::test::TokenSimFixture& sim() { return sim_; }
    const std::vector<pylon::BoxRequest>& boxes() const { return *shown_; }
    void clearBoxes() { shown_->clear(); }
    QString text(const char* key) const;

private:
    static TokenBinding& binding();

    pylon::test::TokenSimFixture sim_;
    std::unique_ptr<AppContext> ctx_;
    std::shared_ptr<std::vector<pylon::BoxRequest>> shown_ =
        std::make_shared<std::vector<pylon::BoxRequest>>();
};
