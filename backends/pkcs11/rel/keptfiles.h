#pragma once

#include "p11.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pylonp11 {

// Token files that a token will not hold (many cards refuse a public data
// object without login) are kept for it in the user's state folder,
// $XDG_STATE_HOME/pylon/token-files, one file per token (by serial number and
// label) and name. Only regular files are read; a write replaces whatever is
// under the name, a link included, and never writes through it.
std::optional<QByteArray> readKeptFile(const CK_TOKEN_INFO& token, const QString& name);
bool writeKeptFile(const CK_TOKEN_INFO& token, const QString& name, const QByteArray& value);

}  // namespace pylonp11
