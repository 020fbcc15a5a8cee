#pragma once

#include "token/tokenapi.h"
#include "view/currenttoken.h"

#include <QStringList>

class TokenBinding;

namespace pylon {

inline constexpr qsizetype kMaxListedTokens = 10;
// Longest reader name, in bytes, that CurrentToken::ReaderName holds whole.
inline constexpr qsizetype kLongestReaderName = CurrentToken::kReaderNameBytes - 1;

struct DeviceListing {
    QStringList readers;      // usable tokens in reader-list order, as far as the walk got
    PYRESULT result = PY_OK;  // a failed state query, or PY_ERR_TOO_MANY_TOKENS
};

// Walks the reader names and keeps those whose state is "token present".
// Names longer than kLongestReaderName bytes are passed over unasked. The
// walk stops at the first failing state query, and when an eleventh
// usable token turns up.
DeviceListing listUsableTokens(const TokenBinding& api, const QStringList& readerNames);

// Whether a listing's result still leaves tokens to choose from: past the
// tenth usable token the ten listed stand.
inline bool listingShowsTokens(PYRESULT result) {
    return result == PY_OK || result == PY_ERR_TOO_MANY_TOKENS;
}

// The drop-down list's order: case ignored, then case as a tie-break, so
// the order is total and stable.
bool readerNameLess(const QString& a, const QString& b);
// Where name goes in an already sorted list (after equal names).
qsizetype sortedPosition(const QStringList& sorted, const QString& name);

}  // namespace pylon
