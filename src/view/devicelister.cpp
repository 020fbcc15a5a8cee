#include "devicelister.h"

#include "token/tokenbinding.h"

#include <algorithm>

namespace pylon {

DeviceListing listUsableTokens(const TokenBinding& api, const QStringList& readerNames) {
    DeviceListing listing;
    for (const QString& name : readerNames) {
        if (name.isEmpty()) {
            break;
        }
        const QByteArray reader = name.toUtf8();
        // A name that does not fit the libraries' buffer would be cut into
        // the name of no reader at all: such a reader is never asked about.
        if (reader.size() > kLongestReaderName) {
            continue;
        }
        uint32_t state = 0;
        const PYRESULT rc = api.QLGetDevState(reader.constData(), &state);
        if (rc != PY_OK) {
            listing.result = rc;
            break;
        }
        if (state != PY_DEVSTATE_PRESENT) {
            continue;
        }
        // Counted among usable tokens only, so ten tokens next to an empty
        // reader still list without complaint.
        if (listing.readers.size() >= kMaxListedTokens) {
            listing.result = PY_ERR_TOO_MANY_TOKENS;
            break;
        }
        listing.readers << name;
    }
    return listing;
}

bool readerNameLess(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

qsizetype sortedPosition(const QStringList& sorted, const QString& name) {
    return std::upper_bound(sorted.cbegin(), sorted.cend(), name, readerNameLess) - sorted.cbegin();
}

}  // namespace pylon
