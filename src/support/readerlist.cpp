/*
 * Holds the reader list the device library reports, refilled by a two-call query and read through
 * copies. refill first asks for the length, then lists into a buffer of that size plus two spare
 * bytes. It swaps the new buffer in under the mutex only after both calls succeed, and any failure
 * clears the list. snapshot and names work on a copy taken under the lock, so a later refill
 * cannot change what a caller holds.
 */
#include "readerlist.h"

#include "token/tokenbinding.h"

#include <new>

namespace pylon {

QList<QByteArray> splitReaderList(const QByteArray& list) {
    QList<QByteArray> names;
    const char* p = list.constData();
    const char* end = p + list.size();
    // Stops at the first empty name or at the buffer end. Each step reads a name up to its NUL and
    // skips that NUL, so "a\0bc\0\0" gives "a" and "bc".
    while (p < end && *p != '\0') {
        const QByteArray name(p);
        names.append(name);
        p += name.size() + 1;
    }
    return names;
}

PYRESULT ReaderList::refill(const TokenBinding& api, uint32_t* count) {
    uint32_t length = 0;
    uint32_t listed = 0;
    PYRESULT result = api.QLListReaders(nullptr, &length, &listed);
    if (result != PY_OK) {
        clear();
        return result;
    }
    QByteArray buffer;
    try {
        // Two spare bytes keep the list terminated even if the library fills
        // the whole buffer.
        buffer = QByteArray(qsizetype(length) + 2, '\0');
    } catch (const std::bad_alloc&) {
        clear();
        return kNoMemory;
    }
    result = api.QLListReaders(buffer.data(), &length, &listed);
    if (result != PY_OK) {
        clear();
        return result;
    }
    if (count) {
        *count = listed;
    }
    // Both library calls run without the lock, and only the swap takes it, so a reader of the list
    // waits just for the move.
    const std::lock_guard lock(mutex_);
    buffer_ = std::move(buffer);
    return PY_OK;
}

void ReaderList::clear() {
    const std::lock_guard lock(mutex_);
    buffer_.clear();
}

QByteArray ReaderList::snapshot() const {
    const std::lock_guard lock(mutex_);
    QByteArray copy = buffer_;
    // Always end with the empty text, so a library walking it stops.
    copy.append('\0');
    copy.append('\0');
    return copy;
}

QList<QByteArray> ReaderList::names() const {
    return splitReaderList(snapshot());
}

}  // namespace pylon
