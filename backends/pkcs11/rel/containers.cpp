/*
 * Groups a token's public keys, private keys and certificates into containers by their shared
 * CKA_ID. For each certificate it decides whether it is the exchange or the signature one.
 * readContainers reads keys before certificates, so each container's keyPairs bits are known by
 * the time its certificates are filed; it then caps and names the list. containerNamed finds one
 * entry by name. Every read goes through the given Session, so private keys show up only when it
 * is logged in.
 */
#include "containers.h"

#include "tokenapi.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace pylonp11 {
namespace {

// Bits of Container::keyPairs.
constexpr std::uint32_t ExchangeBit = 1;
constexpr std::uint32_t SignatureBit = 2;

std::vector<CK_OBJECT_HANDLE> objectsOf(const Session& session, CK_OBJECT_CLASS cls) {
    CK_ATTRIBUTE match[] = {{CKA_CLASS, &cls, sizeof cls}};
    return session.find(match, 1);
}

// Any one of the four flags reading true makes the key an exchange key.
bool exchangeUse(const Session& s, CK_OBJECT_HANDLE key) {
    for (CK_ATTRIBUTE_TYPE t : {CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP}) {
        if (s.flag(key, t)) {
            return true;
        }
    }
    return false;
}

// The certificate's own key usage, when it carries the extension: its issuer
// states it, while public key objects often hold a module's defaults (SoftHSM2
// marks every imported public key for encryption and wrapping).
std::optional<bool> exchangeByCertificate(const QByteArray& der) {
    // d2i_X509 moves in forward; the unique_ptr frees the certificate on every return.
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    const std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &in, der.size()),
                                                           X509_free);
    if (!cert) {
        return std::nullopt;
    }
    const std::uint32_t usage = X509_get_key_usage(cert.get());
    // X509_get_key_usage returns UINT32_MAX when the certificate has no key usage extension; the
    // key's own use then decides.
    if (usage == UINT32_MAX) {
        return std::nullopt;
    }
    return (usage & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT)) != 0;
}

}  // namespace

std::vector<Container> readContainers(const Session& session) {
    std::map<QByteArray, Container> byId;
    // Creates the container when its id is first seen; the name comes from the first object of
    // that id whose label is nonempty.
    auto entry = [&](const QByteArray& id, CK_OBJECT_HANDLE object) -> Container& {
        Container& c = byId[id];
        c.id = id;
        if (c.name.isEmpty()) {
            c.name = QString::fromUtf8(session.attribute(object, CKA_LABEL).value_or(QByteArray()));
        }
        return c;
    };
    // Private keys are seen only after login; their public halves tell the same.
    for (CK_OBJECT_CLASS cls : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        for (CK_OBJECT_HANDLE key : objectsOf(session, cls)) {
            const auto id = session.attribute(key, CKA_ID);
            if (!id || id->isEmpty()) {
                continue;
            }
            // Both halves of one pair set the same bit; an id holding an exchange key and a
            // signature key ends with 3.
            entry(*id, key).keyPairs |= exchangeUse(session, key) ? ExchangeBit : SignatureBit;
        }
    }
    for (CK_OBJECT_HANDLE cert : objectsOf(session, CKO_CERTIFICATE)) {
        const auto id = session.attribute(cert, CKA_ID);
        const auto der = session.attribute(cert, CKA_VALUE);
        if (!id || id->isEmpty() || !der || der->isEmpty()) {
            continue;
        }
        Container& c = entry(*id, cert);
        // Without stated usage, keyPairs 0 (no key) or any value with the exchange bit means
        // exchange, and only SignatureBit means signature. With stated usage, a container that has
        // keys is rewritten to match, so 3 with a signing-only certificate becomes 2.
        bool exchange = c.keyPairs != SignatureBit;
        if (const auto stated = exchangeByCertificate(*der)) {
            exchange = *stated;
            if (c.keyPairs != 0) {
                c.keyPairs = exchange ? ExchangeBit : SignatureBit;
            }
        }
        (exchange ? c.exchangeCert : c.signatureCert) = *der;
    }
    std::vector<Container> list;
    for (auto& [id, c] : byId) {
        // std::map walks the ids in byte order, so the first PYLON_DIR_SLOTS ids are kept and the
        // rest are dropped.
        if (list.size() == PYLON_DIR_SLOTS) {
            break;
        }
        if (c.name.isEmpty()) {
            c.name = QString::fromLatin1(id.toHex());
        }
        list.push_back(std::move(c));
    }
    return list;
}

// When names repeat, the first match is returned.
const Container* containerNamed(const std::vector<Container>& list, const QString& name) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Container& c) { return c.name == name; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace pylonp11
