#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class TokenBinding;

namespace pylon {

// The certificate notice shown after an insertion: the registration report
// of CSPLoadCertToIE, cut to the notice buffer. The expiry watch turns it
// into a warning when a certificate on the token is due.
QString BuildCertificateNotice(const TokenBinding& api, const QByteArray& reader,
                               const QByteArray& registrationText, std::size_t bufferBytes);

}  // namespace pylon

namespace pylon {

// What the expiry watch compares against, decided before the notice is
// built: the current time (UTC file time; the time server's when it
// answered) and where certificate failures go (message boxes, on the GUI
// thread).
struct ExpiryCheck {
    uint64_t now = 0;
    std::function<void(const QString&)> complain;
};

// The registration report as above, unless a certificate of the token has
// expired or expires within QRGetCertExpiredDays: then the expiry warning
// of the first such certificate. Slots are examined in order; a certificate
// that cannot be read or decoded is complained about and ends the
// examination. A failed directory read keeps the report.
QString BuildCertificateNotice(const TokenBinding& api, const QByteArray& reader,
                               const QByteArray& registrationText, std::size_t bufferBytes,
                               const ExpiryCheck& check);

}  // namespace pylon
