#pragma once

#include "session.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pylonp11 {

// One key container: the certificates and public keys sharing a CKA_ID.
struct Container {
    QByteArray id;
    QString name;                // the first label found, else the ID in hex
    std::uint32_t keyPairs = 0;  // bit 0 exchange, bit 1 signature
    QByteArray exchangeCert;     // DER
    QByteArray signatureCert;
};

// At most three containers, in the order of their IDs. A certificate's key
// usage extension says whether it serves exchange or signature; without it,
// a key that can decrypt, encrypt, wrap or unwrap is an exchange key, one
// that only signs or verifies a signature key, and a certificate takes its
// key's use (exchange when it has no key on the token).
std::vector<Container> readContainers(const Session& session);

const Container* containerNamed(const std::vector<Container>& list, const QString& name);

}  // namespace pylonp11
