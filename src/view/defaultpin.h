#pragma once

#include <QByteArray>

class TokenBinding;

namespace pylon {

// What the token's PIN-change tag (the first byte of its flag file) says.
enum class PinTag { Changed, NeverChanged, Unknown };
PinTag readPinChangeTag(const TokenBinding& api, const QByteArray& reader);

enum class DefaultPinOutcome {
    NotTried,  // PIN mode off, or trying would risk the user's attempts
    Accepted,
    Refused,
};

// With the library's PIN mode set, verifies the default user PIN of a token
// whose PIN was never changed. Each refusal costs an attempt, so a token whose
// PIN was changed (or whose tag cannot be read) and a token with a single
// attempt left are not tried at all.
DefaultPinOutcome tryDefaultUserPin(const TokenBinding& api, const QByteArray& reader);

}  // namespace pylon
