/*
 * Turns a TokenSpec recipe into a stored Token. createToken first runs validateSpec, which checks
 * the PINs, retry counts and key-pair/certificate pairing, then validates a certificate-free probe
 * token built through addContainer. Only after that does buildToken fill serial and id from the
 * store, hash both PINs and generate the certificates. Store::createToken then writes the token,
 * and its result codes become a message for people.
 */
#include "tokenfactory.h"

#include "pinhash.h"
#include "store.h"

#include <set>
#include <stdexcept>

namespace tokensim {
namespace {

// Picks the lowest "VT" serial with n zero-padded to 8 digits (n=3 gives VT00000003) that is
// neither a token directory name nor a stored serial.
QString nextSerial(const Store& store) {
    std::set<QString> used;
    for (const Store::TokenEntry& entry : store.tokenEntries()) {
        used.insert(entry.id);  // damaged ones too: their directory holds the name
        if (entry.token) {
            used.insert(entry.token->serial);
        }
    }
    for (int n = 1;; ++n) {
        const QString serial = QStringLiteral("VT%1").arg(n, 8, 10, QLatin1Char('0'));
        if (!used.count(serial)) {
            return serial;
        }
    }
}

// Returns an empty certificate when recipe.certs lacks keySpec's bit; the common name falls back
// to the container name when the token has no label.
QByteArray certFor(const Token& token, const ContainerSpec& recipe, std::uint32_t keySpec,
                   KeyType keyType) {
    if (!(recipe.certs & keySpec)) {
        return {};
    }
    CertRequest request;
    request.commonName = token.label.isEmpty() ? recipe.name : token.label;
    request.organisationalUnit = recipe.name;
    request.validDays = recipe.certDays;
    request.keyType = keyType;
    request.signatureUse = keySpec == KeySignature;
    return generateCertificate(request);
}

}  // namespace

QString validateSpec(const TokenSpec& recipe) {
    if (recipe.pin.isEmpty() || recipe.pin.size() > 128) {
        return QStringLiteral("PIN must be 1-128 bytes");
    }
    if (recipe.soPin.isEmpty() || recipe.soPin.size() > 128) {
        return QStringLiteral("SO PIN must be 1-128 bytes");
    }
    if (recipe.retries > recipe.maxRetries) {
        return QStringLiteral("retries exceed max retries");
    }
    for (const ContainerSpec& c : recipe.containers) {
        // Rejects a certificate bit, among the two low bits, whose key-pair bit is missing:
        // keyPairs=1, certs=3 gives 3 & ~1 & 3 = 2, so an error.
        if (c.certs & ~c.keyPairs & 3) {
            return QStringLiteral("container '%1' has a certificate without its key pair")
                .arg(c.name);
        }
    }
    // The rest (lengths, slots, counts) is checked on the built token, which
    // needs no certificates for that: validate a copy without them.
    Token probe;
    // The id falls back to the serial, then to "probe", so validateToken sees a non-empty id even
    // when buildToken would take it from nextSerial.
    probe.id = recipe.id.isEmpty()
                   ? (recipe.serial.isEmpty() ? QStringLiteral("probe") : recipe.serial)
                   : recipe.id;
    probe.label = recipe.label;
    probe.serial = recipe.serial;
    probe.model = recipe.model;
    probe.hasCid = recipe.cid.has_value();
    probe.cid = recipe.cid.value_or(QByteArray());
    probe.userPin.maxRetries = recipe.maxRetries;
    // Same rule as buildToken: a negative retries means the full maxRetries.
    probe.userPin.retries = recipe.retries < 0 ? recipe.maxRetries : recipe.retries;
    for (const ContainerSpec& c : recipe.containers) {
        // The copy has certs 0, so certFor returns empty and no certificate is generated while
        // validating.
        const QString error =
            addContainer(probe, {c.name, c.keyPairs, 0, 0, c.slot}, recipe.keyType);
        if (!error.isEmpty()) {
            return error;
        }
    }
    return validateToken(probe);
}

QString addContainer(Token& token, const ContainerSpec& recipe, KeyType keyType) {
    // Checked before a slot is chosen, so the free-slot search below runs only while fewer
    // containers than slots exist.
    if (token.containers.size() >= PYLON_DIR_SLOTS) {
        return QStringLiteral("a token holds at most %1 containers").arg(PYLON_DIR_SLOTS);
    }
    Container c;
    c.name = recipe.name;
    c.keyPairs = recipe.keyPairs;
    c.slot = recipe.slot;
    // Only runs when no slot was given, and stops at the first slot no container uses: with slots
    // 0 and 2 taken it picks 1. An explicit slot is kept as given.
    for (int slot = 0; c.slot < 0 && slot < static_cast<int>(PYLON_DIR_SLOTS); ++slot) {
        if (std::none_of(token.containers.begin(), token.containers.end(),
                         [&](const Container& other) { return other.slot == slot; })) {
            c.slot = slot;
        }
    }
    // certFor reads token.label, so the label must be set on token before containers are added.
    c.exchangeCert = certFor(token, recipe, KeyExchange, keyType);
    c.signatureCert = certFor(token, recipe, KeySignature, keyType);
    token.containers.push_back(c);
    return {};
}

Token buildToken(const TokenSpec& recipe, const Store& store) {
    Token token;
    token.serial = recipe.serial.isEmpty() ? nextSerial(store) : recipe.serial;
    token.id = recipe.id.isEmpty() ? token.serial : recipe.id;
    token.label = recipe.label;
    token.model = recipe.model;
    token.totalSize = recipe.totalSize;
    token.freeSize = recipe.freeSize;
    token.appFlags = recipe.appFlags;
    token.devState = recipe.devState;
    token.hasCid = recipe.cid.has_value();
    token.cid = recipe.cid.value_or(QByteArray());
    // Retries come from hashPin with maxRetries and are overridden only by a recipe value of 0 or
    // more; the SO PIN always gets 10.
    token.userPin = hashPin(recipe.pin, recipe.maxRetries);
    if (recipe.retries >= 0) {
        token.userPin.retries = recipe.retries;
    }
    token.soPin = hashPin(recipe.soPin, 10);
    for (const ContainerSpec& c : recipe.containers) {
        // The result is not checked: createToken runs validateSpec first, which rejects the
        // containers this call would refuse.
        addContainer(token, c, recipe.keyType);
    }
    return token;
}

}  // namespace tokensim

namespace tokensim {

std::optional<Token> createToken(Store& store, const TokenSpec& recipe, QString* error) {
    QString problem = validateSpec(recipe);
    std::optional<Token> token;
    if (problem.isEmpty()) {
        // Certificate generation throws; the exception becomes the problem text and token stays
        // nullopt.
        try {
            token = buildToken(recipe, store);
        } catch (const std::exception& e) {
            problem = QStringLiteral("certificate generation failed: %1").arg(e.what());
        }
    }
    if (token) {
        switch (store.createToken(*token, recipe.pinTag)) {
            case PY_OK:
                return token;
            // A refused argument is diagnosed in order: an existing token of that id, then a
            // validateToken complaint, else a directory at that path that is not a token.
            case PY_ERR_BAD_ARGUMENT:
                problem = store.token(token->id)
                              ? QStringLiteral("token '%1' exists already").arg(token->id)
                              : validateToken(*token);
                if (problem.isEmpty()) {
                    problem = QStringLiteral("%1/tokens/%2 exists and is not a token directory")
                                  .arg(store.dir(), token->id);
                }
                break;
            // Any other code is reported as a write failure on the state directory.
            default:
                problem = QStringLiteral("cannot write to %1").arg(store.dir());
        }
    }
    // error may be null; the message is then dropped.
    if (error) {
        *error = problem;
    }
    return std::nullopt;
}

}  // namespace tokensim
