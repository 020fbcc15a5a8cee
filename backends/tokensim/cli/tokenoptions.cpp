/*
 * Turns the shared token options into FactOptions and applies them to a new token recipe or a
 * stored token. parseFacts range-checks each value and returns the first error message, leaving
 * unset options as nullopt. parseContainer does the same for one NAME[:KEYS[:CERTS[:DAYS]]]
 * recipe. The applyFacts overloads copy only the options that were given, so every other field
 * keeps the target's current value.
 */
#include "tokenoptions.h"

#include "pinhash.h"
#include "tokenapi.h"

namespace tokensim::cli {
namespace {

// An empty result means no problem, including when the option is absent. out is assigned only
// after the range check passes, so a bad value leaves it nullopt.
template <class T>
QString readNumber(const Arguments& args, const QString& name, qint64 low, qint64 high,
                   std::optional<T>* out) {
    if (!args.has(name)) {
        return {};
    }
    const auto value = parseInteger(args.value(name));
    if (!value || *value < low || *value > high) {
        return QStringLiteral("--%1 must be a number from %2 to %3, not '%4'")
            .arg(name)
            .arg(low)
            .arg(high)
            .arg(args.value(name));
    }
    *out = static_cast<T>(*value);
    return {};
}

std::optional<PinTag> parsePinTag(const QString& text) {
    if (text == QStringLiteral("missing")) {
        return PinTag::Missing;
    }
    if (text == QStringLiteral("zero")) {
        return PinTag::Zero;
    }
    if (text == QStringLiteral("one")) {
        return PinTag::One;
    }
    if (text == QStringLiteral("char1")) {
        return PinTag::CharOne;
    }
    return std::nullopt;
}

}  // namespace

std::vector<OptionDef> factOptionDefs() {
    return {{"label"},       {"serial"},
            {"model"},       {"total"},
            {"free"},        {"app"},
            {"state"},       {"pin"},
            {"so-pin"},      {"retries"},
            {"max-retries"}, {"pin-tag"},
            {"cid"},         {"derived-cid", false},
            {"cert-days"},   {"key"}};
}

QString parseFacts(const Arguments& args, FactOptions* f) {
    constexpr qint64 U32 = 0xFFFFFFFFLL;
    // Every number is read before any message is checked, and the first non-empty message in list
    // order is returned; a bad --model and a bad --total together report --model.
    for (const QString& error : {readNumber(args, "model", 0, 9, &f->model),
                                 readNumber(args, "total", 0, U32, &f->totalSize),
                                 readNumber(args, "free", 0, U32, &f->freeSize),
                                 readNumber(args, "app", 0, U32, &f->appFlags),
                                 readNumber(args, "state", 0, U32, &f->devState),
                                 readNumber(args, "retries", 0, 15, &f->retries),
                                 readNumber(args, "max-retries", 1, 15, &f->maxRetries),
                                 readNumber(args, "cert-days", -36500, 36500, &f->certDays)}) {
        if (!error.isEmpty()) {
            return error;
        }
    }
    if (args.has("label")) {
        f->label = args.value("label");
        // Limits count UTF-8 bytes, so a label of multibyte characters reaches PYLON_LABEL_MAX
        // with fewer characters.
        if (f->label->toUtf8().size() > PYLON_LABEL_MAX) {
            return QStringLiteral("--label is longer than %1 bytes").arg(PYLON_LABEL_MAX);
        }
    }
    if (args.has("serial")) {
        f->serial = args.value("serial");
        // The serial must be 1 to PYLON_SERIAL_LEN - 1 UTF-8 bytes. --cid below uses the same
        // minus-one bound but may be empty.
        if (f->serial->isEmpty() || f->serial->toUtf8().size() > PYLON_SERIAL_LEN - 1) {
            return QStringLiteral("--serial must be 1-%1 characters").arg(PYLON_SERIAL_LEN - 1);
        }
    }
    // --pin and --so-pin share one check of 1 to 128 UTF-8 bytes.
    for (const auto& [name, out] : {std::pair{"pin", &f->pin}, std::pair{"so-pin", &f->soPin}}) {
        if (args.has(name)) {
            *out = args.value(name).toUtf8();
            if ((*out)->isEmpty() || (*out)->size() > 128) {
                return QStringLiteral("--%1 must be 1-128 bytes").arg(name);
            }
        }
    }
    if (args.has("cid") && args.has("derived-cid")) {
        return QStringLiteral("--cid and --derived-cid exclude each other");
    }
    if (args.has("cid")) {
        f->cid = args.value("cid").toUtf8();
        if (f->cid->size() > PYLON_CID_LEN - 1) {
            return QStringLiteral("--cid is longer than %1 bytes").arg(PYLON_CID_LEN - 1);
        }
    }
    // Unlike the optional fields, derivedCid is always assigned, and is false when the option is
    // absent.
    f->derivedCid = args.has("derived-cid");
    if (args.has("pin-tag")) {
        f->pinTag = parsePinTag(args.value("pin-tag"));
        if (!f->pinTag) {
            return QStringLiteral("--pin-tag must be missing, zero, one or char1");
        }
    }
    if (args.has("key")) {
        const QString key = args.value("key");
        if (key != QStringLiteral("ec") && key != QStringLiteral("rsa")) {
            return QStringLiteral("--key must be ec or rsa");
        }
        f->keyType = key == QStringLiteral("rsa") ? KeyType::Rsa2048 : KeyType::EcP256;
    }
    // The two counts are compared only when both were given on this command line.
    if (f->retries && f->maxRetries && *f->retries > *f->maxRetries) {
        return QStringLiteral("--retries exceeds --max-retries");
    }
    return {};
}

// Splitting on ':' means a name cannot contain ':'. KEYS and CERTS are 0-3 bit sets, and DAYS
// overrides defaultDays.
std::optional<ContainerSpec> parseContainer(const QString& text, int defaultDays, QString* error) {
    const QStringList parts = text.split(QLatin1Char(':'));
    ContainerSpec recipe;
    recipe.name = parts.value(0);
    recipe.certDays = defaultDays;
    auto fail = [&](const QString& why) {
        *error = QStringLiteral("--container '%1': %2").arg(text, why);
        return std::nullopt;
    };
    if (parts.size() > 4) {
        return fail(QStringLiteral("use NAME[:KEYS[:CERTS[:DAYS]]]"));
    }
    const QByteArray name = recipe.name.toUtf8();
    // The name must be 1 byte to PYLON_DIR_NAME_MAX - 1 bytes in UTF-8.
    if (name.isEmpty() || name.size() >= static_cast<int>(PYLON_DIR_NAME_MAX)) {
        return fail(QStringLiteral("the name must be 1-%1 bytes").arg(PYLON_DIR_NAME_MAX - 1));
    }
    const auto field = [&](int i, qint64 low, qint64 high) -> std::optional<qint64> {
        const auto v = parseInteger(parts.value(i));
        return v && *v >= low && *v <= high ? v : std::nullopt;
    };
    if (parts.size() > 1) {
        const auto keys = field(1, 0, 3);
        if (!keys) {
            return fail(QStringLiteral("KEYS must be 0-3"));
        }
        // CERTS defaults to KEYS, so "Mail:3" gives keys 3 and certs 3.
        recipe.keyPairs = recipe.certs = static_cast<std::uint32_t>(*keys);
    }
    if (parts.size() > 2) {
        const auto certs = field(2, 0, 3);
        // CERTS bits must be a subset of KEYS bits. "Mail:2:1" fails because 1 & ~2 is 1, while
        // "Mail:3:1" passes.
        if (!certs || (*certs & ~static_cast<qint64>(recipe.keyPairs))) {
            return fail(QStringLiteral("CERTS must be 0-3 and within KEYS"));
        }
        recipe.certs = static_cast<std::uint32_t>(*certs);
    }
    if (parts.size() > 3) {
        const auto days = field(3, -36500, 36500);
        if (!days) {
            return fail(QStringLiteral("DAYS must be a number of days"));
        }
        recipe.certDays = static_cast<int>(*days);
    }
    return recipe;
}

namespace {

// The facts a recipe and a stored token hold under the same names.
template <typename Target>
void applyPlainFacts(const FactOptions& f, Target& t) {
    // value_or keeps the target's current field when the option was not given, so the same code
    // fills a recipe or edits a token.
    t.label = f.label.value_or(t.label);
    t.serial = f.serial.value_or(t.serial);
    t.model = f.model.value_or(t.model);
    t.totalSize = f.totalSize.value_or(t.totalSize);
    t.freeSize = f.freeSize.value_or(t.freeSize);
    t.appFlags = f.appFlags.value_or(t.appFlags);
    t.devState = f.devState.value_or(t.devState);
}

}  // namespace

void applyFacts(const FactOptions& f, TokenSpec& recipe) {
    applyPlainFacts(f, recipe);
    recipe.pin = f.pin.value_or(recipe.pin);
    recipe.soPin = f.soPin.value_or(recipe.soPin);
    recipe.maxRetries = f.maxRetries.value_or(recipe.maxRetries);
    recipe.retries = f.retries.value_or(recipe.retries);
    recipe.pinTag = f.pinTag.value_or(recipe.pinTag);
    recipe.keyType = f.keyType.value_or(recipe.keyType);
    // Only an explicit --cid replaces the recipe's cid; derivedCid is not consulted for recipes.
    if (f.cid) {
        recipe.cid = f.cid;
    }
}

void applyFacts(const FactOptions& f, Token& token) {
    applyPlainFacts(f, token);
    if (f.cid) {
        token.hasCid = true;
        token.cid = *f.cid;
    }
    // This runs after the --cid step and clears any cid; parseFacts already refuses both options
    // together.
    if (f.derivedCid) {
        token.hasCid = false;
        token.cid.clear();
    }
    // Order matters here. A new maximum clamps the retries (a maximum of 5 with 8 left gives 5); a
    // new PIN then resets the retries to the maximum; and an explicit --retries, applied last,
    // wins over both.
    if (f.maxRetries) {
        token.userPin.maxRetries = *f.maxRetries;
        token.userPin.retries = std::min(token.userPin.retries, *f.maxRetries);
    }
    if (f.pin) {
        setPin(token.userPin, *f.pin);
        token.userPin.retries = token.userPin.maxRetries;
    }
    if (f.retries) {
        token.userPin.retries = *f.retries;
    }
    // A new SO PIN resets the SO retry counter to the SO PIN's own maximum.
    if (f.soPin) {
        setPin(token.soPin, *f.soPin);
        token.soPin.retries = token.soPin.maxRetries;
    }
}

}  // namespace tokensim::cli
