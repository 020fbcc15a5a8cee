#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pylon {

class TextSource;

// Everything the certificate details dialog shows, decoded with OpenSSL.
// Texts that come from the certificate have unprintable characters replaced.
struct CertificateDetails {
    QString subject;  // every name entry, one per line, most significant first
    QString issuer;
    QString serial;         // hexadecimal, bytes separated by ":"
    int64_t notBefore = 0;  // seconds since 1970-01-01 UTC
    int64_t notAfter = 0;
    QStringList keyUsage;
    QStringList extendedKeyUsage;
    QString keyType;  // "RSA", "EC (prime256v1)", ...
    int keyBits = 0;
    QString signatureAlgorithm;
    QString sha256;  // fingerprints of the DER, hexadecimal with ":"
    QString sha1;
};

std::optional<CertificateDetails> readCertificateDetails(const QByteArray& der);

// Whole days from now to the end; negative once it has passed.
int64_t daysLeft(int64_t notAfter, int64_t now);

// The dialog's text: labelled lines from section "CertDetailsDlg", the
// dates in local time.
QString certificateDetailsText(const TextSource& texts, const CertificateDetails& details,
                               int64_t now);

// The certificate as PEM text.
QByteArray certificatePem(const QByteArray& der);

// Writes the certificate to path: PEM when the name ends in ".pem" (any
// case), else the DER bytes. Replaces the file atomically; false when it
// cannot be written (nothing is left behind then).
bool exportCertificate(const QByteArray& der, const QString& path);

}  // namespace pylon
