#include "certnotice.h"

#include "ini/utf8cut.h"
#include "support/certexpiry.h"
#include "support/containerdirectory.h"
#include "token/tokenbinding.h"

namespace pylon {

QString BuildCertificateNotice(const TokenBinding&, const QByteArray&,
                               const QByteArray& registrationText, std::size_t bufferBytes) {
    return fitToBuffer(QString::fromUtf8(registrationText), bufferBytes);
}

}  // namespace pylon

namespace pylon {

QString BuildCertificateNotice(const TokenBinding& api, const QByteArray& reader,
                               const QByteArray& registrationText, std::size_t bufferBytes,
                               const ExpiryCheck& check) {
    QString text = BuildCertificateNotice(api, reader, registrationText, bufferBytes);
    const auto directory = readContainerDirectory(api, reader);
    if (!directory) {
        return text;
    }
    for (const ContainerSlot& slot : *directory) {
        if ((slot.keyPairs & 3u) == 0) {
            continue;  // no key pair, so no certificate to look at
        }
        uint64_t expiry = 0;
        if (ReadCertificateExpiry(api, reader, slot.name, slot.keyPairs, expiry, check.complain) !=
            kExpiryRead) {
            break;
        }
        uint32_t periodDays = 0;
        api.QRGetCertExpiredDays(&periodDays);
        if (IsCertificateDue(check.now, expiry, periodDays)) {
            return fitToBuffer(expiryWarningText(expiry), bufferBytes);
        }
    }
    return text;
}

}  // namespace pylon
