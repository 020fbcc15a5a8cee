#include "certnotice.h"

#include "ini/utf8cut.h"

namespace pylon {

QString BuildCertificateNotice(const TokenBinding&, const QByteArray&,
                               const QByteArray& registrationText, std::size_t bufferBytes) {
    return fitToBuffer(QString::fromUtf8(registrationText), bufferBytes);
}

}  // namespace pylon
