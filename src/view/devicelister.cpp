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
        uint32_t state = 0;
        const PYRESULT rc = api.QLGetDevState(name.toUtf8().constData(), &state);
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
