#pragma once

#include <QByteArray>
#include <QString>

#include "certreport.h"

namespace tokensim {

enum class KeyType { EcP256, Rsa2048 };

struct CertRequest {
    QString commonName;
    QString organisationalUnit;  // empty: none
    int validDays = 365;         // from now; negative gives an expired certificate
    KeyType keyType = KeyType::EcP256;
    bool signatureUse = false;  // key usage: digitalSignature vs keyEncipherment
};

// A self-signed X.509 certificate as DER. The private key is thrown away: the
// virtual token never signs anything. Throws std::runtime_error on failure.
QByteArray generateCertificate(const CertRequest& request);

using pylonbackend::subjectDisplayName;

}  // namespace tokensim
