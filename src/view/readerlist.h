#pragma once

#include <QByteArray>
#include <QStringList>

class TokenBinding;

namespace pylon {

// Names of a reader list as the device library writes it: NUL-terminated
// texts ended by an empty one (or by the end of the buffer).
QStringList splitReaderList(const QByteArray& list);

// Every reader the device library knows, freshly listed; empty on any error.
QStringList listAllReaders(const TokenBinding& api);

}  // namespace pylon
