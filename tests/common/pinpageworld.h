#pragma once

#include "pages/cchangepinpage.h"
#include "platform/messageboxes.h"
#include "token/tokenbinding.h"
#include "tokensimfixture.h"
#include "view/appcontext.h"
#include "view/passwordfield.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QVBoxLayout>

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

// The page inside a window of its own, as the sheet holds it.
struct PageWindow {
    explicit PageWindow(AppContext& ctx) {
        auto* layout = new QVBoxLayout(&window);
        page = new CChangePINPage(ctx, &window);
        layout->addWidget(page);
        page->OnSetActive();
    }
    pylon::PasswordField* field(const char* name) const {
        return page->findChild<pylon::PasswordField*>(QLatin1String(name));
    }
    pylon::PasswordField* oldPin() const { return field("oldPinLineEdit"); }
    pylon::PasswordField* newPin() const { return field("newPinLineEdit"); }
    pylon::PasswordField* confirm() const { return field("confirmPinLineEdit"); }
    QPushButton* button(const char* name) const {
        return page->findChild<QPushButton*>(QLatin1String(name));
    }
    QPushButton* change() const { return button("changePinButton"); }
    QPushButton* hide() const { return button("hideButton"); }
    QString label(const char* name) const {
        return page->findChild<QLabel*>(QLatin1String(name))->text();
    }
    void fill(const QString& oldText, const QString& newText, const QString& confirmText) const {
        oldPin()->setSecret(oldText);
        newPin()->setSecret(newText);
        confirm()->setSecret(confirmText);
    }
    void showActive() {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    CChangePINPage* page = nullptr;
};
