#pragma once

#include "certgen.h"
#include "model.h"
#include "tokenapi.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tokensim {

class Store;

// A container to create, with generated self-signed certificates.
struct ContainerSpec {
    QString name;
    std::uint32_t keyPairs = KeyExchange | KeySignature;
    std::uint32_t certs = KeyExchange | KeySignature;  // which certificates are present
    int certDays = 365;  // validity from now; negative: expired that many days ago
    int slot = -1;       // -1: the first free slot
};

// What a new token looks like; every field has a usable default.
struct TokenSpec {
    QString id;  // empty: the serial
    QString label = QStringLiteral("Virtual Token");
    QString serial;  // empty: the next free "VT" + 8 digits
    int model = 1;
    std::uint32_t totalSize = 65536;
    std::uint32_t freeSize = 32768;
    std::uint32_t appFlags = 1;
    std::uint32_t devState = 32;
    QByteArray pin = "12345678";
    int maxRetries = 6;
    int retries = -1;  // -1: maxRetries
    QByteArray soPin = "88888888";
    PinTag pinTag = PinTag::One;    // "PIN already changed": no reminder
    std::optional<QByteArray> cid;  // nullopt: derived from the serial
    std::vector<ContainerSpec> containers;
    KeyType keyType = KeyType::EcP256;
};

// Why recipe cannot make a token, or empty.
QString validateSpec(const TokenSpec& recipe);

// The token recipe describes, certificates generated and PINs hashed; serial
// and id are filled from store when empty. Throws std::runtime_error when
// OpenSSL fails.
Token buildToken(const TokenSpec& recipe, const Store& store);

// Adds one container (certificates generated) to token; empty or an error text.
QString addContainer(Token& token, const ContainerSpec& recipe, KeyType keyType);

}  // namespace tokensim

namespace tokensim {

// validateSpec + buildToken + Store::createToken. On failure returns nullopt
// and sets *error (a message for people).
std::optional<Token> createToken(Store& store, const TokenSpec& recipe, QString* error);

}  // namespace tokensim
