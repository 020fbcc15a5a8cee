#pragma once

#include "model.h"

#include <QJsonObject>

#include <optional>

// JSON forms of the stored records. Certificates are not part of the token's
// JSON: they live as .der files beside it (see Store).
namespace tokensim::json {

QJsonObject fromPin(const PinRecord& pin);
PinRecord toPin(const QJsonObject& object);

QJsonObject fromToken(const Token& token);
std::optional<Token> toToken(const QJsonObject& object);

QJsonObject fromReader(const Reader& reader);
Reader toReader(const QJsonObject& object);

QJsonObject fromRegistration(const Registration& registration);
Registration toRegistration(const QJsonObject& object);

QJsonObject fromFault(const Fault& fault);
Fault toFault(const QJsonObject& object);

QJsonObject fromCache(const CacheState& cache);
CacheState toCache(const QJsonObject& object);

}  // namespace tokensim::json
