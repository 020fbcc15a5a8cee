#pragma once

#include "arguments.h"
#include "tokenfactory.h"

#include <optional>

namespace tokensim::cli {

// Token facts given on the command line, shared by `create` and `set`;
// each is unset unless its option was given.
struct FactOptions {
    std::optional<QString> label, serial;
    std::optional<int> model, retries, maxRetries, certDays;
    std::optional<std::uint32_t> totalSize, freeSize, appFlags, devState;
    std::optional<QByteArray> pin, soPin, cid;
    bool derivedCid = false;
    std::optional<PinTag> pinTag;
    std::optional<KeyType> keyType;
};

std::vector<OptionDef> factOptionDefs();

// Reads the fact options; an error text, or empty.
QString parseFacts(const Arguments& args, FactOptions* facts);

// NAME[:KEYS[:CERTS[:DAYS]]]: KEYS and CERTS are 0-3 (bit 0 exchange, bit 1
// signature; CERTS defaults to KEYS), DAYS the certificate validity.
std::optional<ContainerSpec> parseContainer(const QString& text, int defaultDays, QString* error);

void applyFacts(const FactOptions& facts, TokenSpec& recipe);
// Edits a stored token; PIN changes re-hash and reset the counter.
void applyFacts(const FactOptions& facts, Token& token);

}  // namespace tokensim::cli
