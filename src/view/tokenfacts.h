#pragma once

#include "view/defaultpin.h"

#include <QString>

#include <cstdint>

class TokenBinding;
struct CurrentToken;

namespace pylon {

// Reads the facts of the token in token.ReaderName into token: flags, label,
// serial, retries, sizes and model, each field taking its failure value when
// its query fails. Remembers the previous flags in PrevAppFlags. Tries the
// default user PIN when the library asks for it.
DefaultPinOutcome readTokenFacts(const TokenBinding& api, CurrentToken& token);

// The label into label; false (label untouched) when the read fails.
bool readTokenLabel(const TokenBinding& api, const QByteArray& reader, QString& label);
// Remaining user-PIN attempts; 0 when the query fails.
int32_t readUserPinRetries(const TokenBinding& api, const QByteArray& reader);

// ReaderName as the libraries receive it (cut to its 64-byte buffer).
QByteArray readerArgument(const CurrentToken& token);

}  // namespace pylon
