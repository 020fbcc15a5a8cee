#pragma once

#include "store.h"
#include "token/tokenbinding.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The virtual backend for one test: a fresh state directory and call log,
// with the binding shared by the whole run (the libraries read the state
// directory afresh at every call).
class SimTokens {
public:
    SimTokens();

    static TokenBinding& binding();
    bool ready() const;
    tokensim::Store& store() { return *store_; }

    // A token with a known user PIN, inserted into reader.
    static tokensim::Token token(const QString& id, uint32_t appFlags,
                                 const QByteArray& pin = "11223344");
    void insert(const QString& reader, const tokensim::Token& token,
                tokensim::PinTag tag = tokensim::PinTag::Missing);
    void remove(const QString& reader);
    void setConfig(const QString& key, const QString& value);
    void fault(const QString& entry, const QString& reader, uint32_t code);
    int userPinRetries(const QString& id);

    // Reader names of the logged calls of entry, in order.
    QStringList calls(const char* entry) const;
    void clearCalls();

private:
    QTemporaryDir dir_;
    std::unique_ptr<tokensim::Store> store_;
};
