/*
 * Converts the store's model types to and from the JSON objects of its state files. Each from*
 * writes a flat object of named fields, with unsigned 32-bit values widened to qint64 and byte
 * arrays as base64 text. Each to* reads the same names back and falls back to zero, empty or false
 * for a missing or mistyped field, so only toToken can report a failure. Certificates are not
 * written into the token object: container entries hold only name, slot and keyPairs.
 */
#include "tokenjson.h"

#include <QJsonArray>

namespace tokensim::json {
namespace {

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}
// A missing or non-string value reads as empty text, giving an empty byte array.
QByteArray unb64(const QJsonValue& value) {
    return QByteArray::fromBase64(value.toString().toLatin1());
}
// toInteger gives fallback for a missing or non-integer value; the cast then keeps the low 32
// bits, so -1 reads as 4294967295.
std::uint32_t u32(const QJsonValue& value, std::uint32_t fallback = 0) {
    return static_cast<std::uint32_t>(value.toInteger(fallback));
}

QJsonArray fromStrings(const std::vector<QString>& list) {
    QJsonArray array;
    for (const QString& s : list) {
        array.append(s);
    }
    return array;
}

std::vector<QString> toStrings(const QJsonValue& value) {
    std::vector<QString> list;
    for (const QJsonValue& v : value.toArray()) {
        list.push_back(v.toString());
    }
    return list;
}

}  // namespace

QJsonObject fromPin(const PinRecord& pin) {
    return {{"salt", b64(pin.salt)},
            {"hash", b64(pin.hash)},
            {"iterations", pin.iterations},
            {"retries", pin.retries},
            {"maxRetries", pin.maxRetries}};
}

PinRecord toPin(const QJsonObject& object) {
    PinRecord pin;
    pin.salt = unb64(object["salt"]);
    pin.hash = unb64(object["hash"]);
    pin.iterations = object["iterations"].toInt();
    pin.retries = object["retries"].toInt();
    pin.maxRetries = object["maxRetries"].toInt();
    return pin;
}

QJsonObject fromToken(const Token& token) {
    QJsonArray containers;
    for (const Container& c : token.containers) {
        containers.append(QJsonObject{
            {"name", c.name}, {"slot", c.slot}, {"keyPairs", static_cast<qint64>(c.keyPairs)}});
    }
    QJsonObject object{{"id", token.id},
                       {"label", token.label},
                       {"serial", token.serial},
                       {"model", token.model},
                       {"totalSize", static_cast<qint64>(token.totalSize)},
                       {"freeSize", static_cast<qint64>(token.freeSize)},
                       {"appFlags", static_cast<qint64>(token.appFlags)},
                       {"devState", static_cast<qint64>(token.devState)},
                       {"userPin", fromPin(token.userPin)},
                       {"soPin", fromPin(token.soPin)},
                       {"containers", containers}};
    // cid is written only when present, and toToken sets hasCid from the key's presence, so "no
    // cid" stays distinct from an empty cid.
    if (token.hasCid) {
        object["cid"] = b64(token.cid);
    }
    return object;
}

std::optional<Token> toToken(const QJsonObject& object) {
    // The only check made: without a string id there is no token; every other field falls back to
    // a default.
    if (!object["id"].isString()) {
        return std::nullopt;
    }
    Token token;
    token.id = object["id"].toString();
    token.label = object["label"].toString();
    token.serial = object["serial"].toString();
    token.model = object["model"].toInt();
    token.totalSize = u32(object["totalSize"]);
    token.freeSize = u32(object["freeSize"]);
    token.appFlags = u32(object["appFlags"]);
    // A missing devState reads as 32, the TokenSpec default, while the other sizes and flags read
    // as 0.
    token.devState = u32(object["devState"], 32);
    token.hasCid = object.contains("cid");
    token.cid = unb64(object["cid"]);
    token.userPin = toPin(object["userPin"].toObject());
    token.soPin = toPin(object["soPin"].toObject());
    for (const QJsonValue& v : object["containers"].toArray()) {
        const QJsonObject c = v.toObject();
        Container container;
        container.name = c["name"].toString();
        // A missing slot reads as 0, not the -1 "first free slot" of ContainerSpec.
        container.slot = c["slot"].toInt();
        container.keyPairs = u32(c["keyPairs"]);
        token.containers.push_back(container);
    }
    return token;
}

QJsonObject fromReader(const Reader& reader) {
    return {{"name", reader.name}, {"token", reader.token}};
}

Reader toReader(const QJsonObject& object) {
    // A reader without a token reads with an empty token id.
    return {object["name"].toString(), object["token"].toString()};
}

QJsonObject fromRegistration(const Registration& r) {
    return {{"reader", r.reader},
            {"token", r.token},
            {"container", r.container},
            {"keySpec", static_cast<qint64>(r.keySpec)},
            {"subject", r.subject}};
}

Registration toRegistration(const QJsonObject& o) {
    return {o["reader"].toString(), o["token"].toString(), o["container"].toString(),
            u32(o["keySpec"]), o["subject"].toString()};
}

QJsonObject fromFault(const Fault& fault) {
    return {{"entry", fault.entry},
            {"reader", fault.reader},
            {"code", static_cast<qint64>(fault.code)}};
}

Fault toFault(const QJsonObject& o) {
    return {o["entry"].toString(), o["reader"].toString(), u32(o["code"])};
}

QJsonObject fromCache(const CacheState& cache) {
    // The two lists are stored as arrays of strings; toStrings reads any non-string element as
    // empty text.
    return {{"pinCache", cache.pinCache},
            {"cspCache", cache.cspCache},
            {"cachedPins", fromStrings(cache.cachedPins)},
            {"pinCacheFlags", fromStrings(cache.pinCacheFlags)}};
}

CacheState toCache(const QJsonObject& o) {
    CacheState cache;
    // toBool gives false for a missing key, so an absent cache.json field means the cache is off.
    cache.pinCache = o["pinCache"].toBool();
    cache.cspCache = o["cspCache"].toBool();
    cache.cachedPins = toStrings(o["cachedPins"]);
    cache.pinCacheFlags = toStrings(o["pinCacheFlags"]);
    return cache;
}

}  // namespace tokensim::json
