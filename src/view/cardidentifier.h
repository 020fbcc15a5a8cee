#pragma once

#include <QByteArray>

class TokenBinding;

namespace pylon {

// The card identifier of the token in reader, as text up to its first NUL;
// empty when the reader holds no usable token or any step fails. Asks the
// chosen reader itself, so two inserted tokens never swap identifiers.
QByteArray readCardIdentifier(const TokenBinding& api, const QByteArray& reader);

}  // namespace pylon
