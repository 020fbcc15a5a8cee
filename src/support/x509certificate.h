#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pylon {

// What the tool shows of a certificate. Times are seconds since 1970-01-01
// UTC; the callers pick the time zone they display in.
struct CertificateFacts {
    QString subject;  // simple display names
    QString issuer;
    int64_t notBefore = 0;
    int64_t notAfter = 0;
};

// Decodes one DER X.509 certificate; nullopt when the bytes are not one.
// A display name is the CN, else the OU, else the O, else the e-mail
// address; characters that cannot be shown become U+FFFD.
std::optional<CertificateFacts> decodeCertificate(const QByteArray& der);

// text with control and other unprintable characters replaced by U+FFFD:
// names come from the token, and a line break in one would break a
// display apart.
QString showableText(const QString& text);

}  // namespace pylon
