/*
 * Collects the certificate ends of an inserted token and later picks the notice text from them.
 * The first due certificate in slot order yields the expiry warning; otherwise the registration
 * report is shown. Either text is cut to bufferBytes with fitToBuffer.
 */
#include "certnotice.h"

#include "base/utf8cut.h"
#include "support/containerdirectory.h"
#include "support/textsource.h"
#include "token/tokenbinding.h"

namespace pylon {

TokenExpiries ReadTokenExpiries(const TokenBinding& api, const TextSource& texts,
                                const QByteArray& reader,
                                const std::function<void(const QString&)>& complain) {
    TokenExpiries expiries;
    const auto directory = readContainerDirectory(api, reader);
    if (!directory) {
        return expiries;
    }
    for (const ContainerSlot& slot : *directory) {
        if ((slot.keyPairs & 3u) == 0) {
            continue;  // no key pair, so no certificate to look at
        }
        CertificateEnd end;
        if (ReadCertificateExpiry(api, texts, reader, slot.name, slot.keyPairs, end, complain) !=
            kExpiryRead) {
            break;
        }
        expiries.ends.push_back(end);
    }
    // The period is asked for only when there is an end to test; otherwise periodDays stays 0 and
    // is never read.
    if (!expiries.ends.empty()) {
        api.QRGetCertExpiredDays(&expiries.periodDays);
    }
    return expiries;
}

QString CertificateNoticeText(const TextSource& texts, const QByteArray& registrationText,
                              const TokenExpiries& expiries, uint64_t now,
                              std::size_t bufferBytes) {
    // The first due end wins; later ones are not looked at.
    for (const CertificateEnd& end : expiries.ends) {
        if (IsCertificateDue(now, end.fileTime, expiries.periodDays)) {
            return fitToBuffer(expiryWarningText(texts, end, now), bufferBytes);
        }
    }
    return fitToBuffer(QString::fromUtf8(registrationText), bufferBytes);
}

}  // namespace pylon
