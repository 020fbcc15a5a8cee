#pragma once

#include "token/tokenbinding.h"
#include "tokensimfixture.h"

#include <QStringList>

// The virtual backend for one test (the shared fixture) and one binding to
// it for the whole run: the libraries follow each fixture's state directory.
class SimTokens {
public:
    // Points the command library at a language file of the tests' own, so
    // the texts checked are known and never empty.
    SimTokens();

    // Switches to the same texts, each repeated to bytes long.
    void useLongTexts(int bytes);

    static TokenBinding& binding();
    bool ready() const;
    pylon::test::TokenSimFixture& fixture() { return fx_; }

    // A token with a known user PIN, label "<id> label" and serial "SN-<id>".
    static tokensim::TokenSpec token(const QString& id, uint32_t appFlags,
                                     const QByteArray& pin = "11223344");
    void insert(const QString& reader, tokensim::TokenSpec recipe,
                tokensim::PinTag tag = tokensim::PinTag::Missing);
    void remove(const QString& reader);
    void setConfig(const QString& key, const QString& value);
    void fault(const QString& entry, const QString& reader, uint32_t code);
    int userPinRetries(const QString& id) const;
    QString label(const QString& id) const;

    // Reader names of the logged calls of entry, in order.
    QStringList calls(const char* entry) const;
    void clearCalls() { fx_.clearCallLog(); }

private:
    pylon::test::TokenSimFixture fx_;
};
