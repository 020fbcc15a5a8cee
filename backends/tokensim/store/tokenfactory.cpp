#include "tokenfactory.h"

#include "pinhash.h"
#include "store.h"

#include <set>
#include <stdexcept>

namespace tokensim {
namespace {

QString nextSerial(const Store& store) {
    std::set<QString> used;
    for (const Token& t : store.tokens()) {
        used.insert(t.serial);
        used.insert(t.id);
    }
    for (int n = 1;; ++n) {
        const QString serial = QStringLiteral("VT%1").arg(n, 8, 10, QLatin1Char('0'));
        if (!used.count(serial)) {
            return serial;
        }
    }
}

QByteArray certFor(const Token& token, const ContainerSpec& spec, std::uint32_t keySpec,
                   KeyType keyType) {
    if (!(spec.certs & keySpec)) {
        return {};
    }
    CertRequest request;
    request.commonName = token.label.isEmpty() ? spec.name : token.label;
    request.organisationalUnit = spec.name;
    request.validDays = spec.certDays;
    request.keyType = keyType;
    request.signatureUse = keySpec == KeySignature;
    return generateCertificate(request);
}

}  // namespace

QString validateSpec(const TokenSpec& spec) {
    if (spec.pin.isEmpty() || spec.pin.size() > 128) {
        return QStringLiteral("PIN must be 1-128 bytes");
    }
    if (spec.soPin.isEmpty() || spec.soPin.size() > 128) {
        return QStringLiteral("SO PIN must be 1-128 bytes");
    }
    if (spec.retries > spec.maxRetries) {
        return QStringLiteral("retries exceed max retries");
    }
    for (const ContainerSpec& c : spec.containers) {
        if (c.certs & ~c.keyPairs & 3) {
            return QStringLiteral("container '%1' has a certificate without its key pair")
                .arg(c.name);
        }
    }
    // The rest (lengths, slots, counts) is checked on the built token, which
    // needs no certificates for that: validate a copy without them.
    Token probe;
    probe.id = spec.id.isEmpty() ? (spec.serial.isEmpty() ? QStringLiteral("probe") : spec.serial)
                                 : spec.id;
    probe.label = spec.label;
    probe.serial = spec.serial;
    probe.model = spec.model;
    probe.hasCid = spec.cid.has_value();
    probe.cid = spec.cid.value_or(QByteArray());
    probe.userPin.maxRetries = spec.maxRetries;
    probe.userPin.retries = spec.retries < 0 ? spec.maxRetries : spec.retries;
    for (const ContainerSpec& c : spec.containers) {
        const QString error = addContainer(probe, {c.name, c.keyPairs, 0, 0, c.slot}, spec.keyType);
        if (!error.isEmpty()) {
            return error;
        }
    }
    return validateToken(probe);
}

QString addContainer(Token& token, const ContainerSpec& spec, KeyType keyType) {
    if (token.containers.size() >= PYLON_DIR_SLOTS) {
        return QStringLiteral("a token holds at most %1 containers").arg(PYLON_DIR_SLOTS);
    }
    Container c;
    c.name = spec.name;
    c.keyPairs = spec.keyPairs;
    c.slot = spec.slot;
    for (int slot = 0; c.slot < 0 && slot < static_cast<int>(PYLON_DIR_SLOTS); ++slot) {
        if (std::none_of(token.containers.begin(), token.containers.end(),
                         [&](const Container& other) { return other.slot == slot; })) {
            c.slot = slot;
        }
    }
    c.exchangeCert = certFor(token, spec, KeyExchange, keyType);
    c.signatureCert = certFor(token, spec, KeySignature, keyType);
    token.containers.push_back(c);
    return {};
}

Token buildToken(const TokenSpec& spec, const Store& store) {
    Token token;
    token.serial = spec.serial.isEmpty() ? nextSerial(store) : spec.serial;
    token.id = spec.id.isEmpty() ? token.serial : spec.id;
    token.label = spec.label;
    token.model = spec.model;
    token.totalSize = spec.totalSize;
    token.freeSize = spec.freeSize;
    token.appFlags = spec.appFlags;
    token.devState = spec.devState;
    token.hasCid = spec.cid.has_value();
    token.cid = spec.cid.value_or(QByteArray());
    token.userPin = hashPin(spec.pin, spec.maxRetries);
    if (spec.retries >= 0) {
        token.userPin.retries = spec.retries;
    }
    token.soPin = hashPin(spec.soPin, 10);
    for (const ContainerSpec& c : spec.containers) {
        addContainer(token, c, spec.keyType);
    }
    return token;
}

}  // namespace tokensim

namespace tokensim {

std::optional<Token> createToken(Store& store, const TokenSpec& spec, QString* error) {
    QString problem = validateSpec(spec);
    std::optional<Token> token;
    if (problem.isEmpty()) {
        try {
            token = buildToken(spec, store);
        } catch (const std::exception& e) {
            problem = QStringLiteral("certificate generation failed: %1").arg(e.what());
        }
    }
    if (token) {
        switch (store.createToken(*token, spec.pinTag)) {
            case PY_OK:
                return token;
            case PY_ERR_BAD_ARGUMENT:
                problem = store.token(token->id)
                              ? QStringLiteral("token '%1' exists already").arg(token->id)
                              : validateToken(*token);
                break;
            default:
                problem = QStringLiteral("cannot write to %1").arg(store.dir());
        }
    }
    if (error) {
        *error = problem;
    }
    return std::nullopt;
}

}  // namespace tokensim
