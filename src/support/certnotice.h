#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class TokenBinding;

namespace pylon {

// The certificate notice shown after an insertion: the registration report
// of CSPLoadCertToIE, cut to the notice buffer. The expiry watch turns it
// into a warning when a certificate on the token is due.
QString BuildCertificateNotice(const TokenBinding& api, const QByteArray& reader,
                               const QByteArray& registrationText, std::size_t bufferBytes);

}  // namespace pylon
