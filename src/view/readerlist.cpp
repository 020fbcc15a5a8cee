/*
 * Lists reader names in two calls: a size query with a null buffer, then a fill, whose bytes
 * splitReaderList cuts at each NUL.
 */
#include "readerlist.h"

#include "token/tokenbinding.h"

namespace pylon {

QStringList splitReaderList(const QByteArray& list) {
    QStringList names;
    qsizetype start = 0;
    while (start < list.size()) {
        qsizetype end = list.indexOf('\0', start);
        if (end < 0) {
            end = list.size();
        }
        // An empty name ends the list: "A\0B\0\0" yields A and B.
        if (end == start) {
            break;
        }
        names << QString::fromUtf8(list.mid(start, end - start));
        start = end + 1;
    }
    return names;
}

QStringList listAllReaders(const TokenBinding& api) {
    uint32_t length = 0;
    uint32_t count = 0;
    if (api.QLListReaders(nullptr, &length, &count) != PY_OK || length == 0) {
        return {};
    }
    QByteArray buffer(static_cast<qsizetype>(length), '\0');
    if (api.QLListReaders(buffer.data(), &length, &count) != PY_OK) {
        return {};
    }
    // The second call may report fewer bytes than the buffer holds; only those are split.
    buffer.truncate(qMin<qsizetype>(buffer.size(), static_cast<qsizetype>(length)));
    return splitReaderList(buffer);
}

}  // namespace pylon
