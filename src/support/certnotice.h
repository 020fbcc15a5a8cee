#pragma once

#include "support/certexpiry.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TokenBinding;

namespace pylon {

class TextSource;

// The certificate notice shown after an insertion: the registration report
// of CSPLoadCertToIE, cut to the notice buffer, unless a certificate of the
// token has expired or expires within QRGetCertExpiredDays: then the expiry
// warning of the first such certificate.
//
// It is built in two steps, as the time may come from a slow server: what
// the token holds is read at once, while the token is in, and the notice is
// decided once the time is known.

// The ends of the token's certificates in slot order, and the warning period.
struct TokenExpiries {
    std::vector<CertificateEnd> ends;
    uint32_t periodDays = 0;
};

// Reads the directory and the certificates of the token in reader. A
// certificate that cannot be read or decoded is complained about and ends
// the reading (those before it still count). A failed directory read gives
// no ends.
TokenExpiries ReadTokenExpiries(const TokenBinding& api, const TextSource& texts,
                                const QByteArray& reader,
                                const std::function<void(const QString&)>& complain);

// The notice at now (a UTC file time).
QString CertificateNoticeText(const TextSource& texts, const QByteArray& registrationText,
                              const TokenExpiries& expiries, uint64_t now, std::size_t bufferBytes);

}  // namespace pylon
