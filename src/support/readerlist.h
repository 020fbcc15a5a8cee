#pragma once

#include "token/tokenapi.h"

#include <QByteArray>
#include <QStringList>

#include <mutex>

class TokenBinding;

namespace pylon {

// The reader names as the device library lists them: consecutive
// NUL-terminated texts ended by an empty text. The GUI thread refills it and
// the removal callback reads it, so every access takes the list's own lock.
class ReaderList {
public:
    // Asks for the length and count, then lists into a buffer of that length.
    // On an error the list is left empty. *count receives the library's count.
    PYRESULT refill(const TokenBinding& api, uint32_t* count = nullptr);
    void clear();

    // A copy that stays valid for a library call, terminators included; an
    // empty list still holds the final empty text.
    QByteArray snapshot() const;
    QList<QByteArray> names() const;

    // Our own code for a listing buffer that could not be allocated.
    static constexpr PYRESULT kNoMemory = 8;

private:
    mutable std::mutex mutex_;
    QByteArray buffer_;
};

// Splits a list of NUL-terminated names ended by an empty text.
QList<QByteArray> splitReaderList(const QByteArray& list);

}  // namespace pylon
