/*
 * Builds a throwaway self-signed certificate with OpenSSL. generateCertificate makes a fresh key,
 * then sets the version, a random serial, the validity, a subject that doubles as issuer, the
 * public key and two critical extensions. It signs with SHA-256 and returns the DER encoding. The
 * OpenSSL objects sit in unique_ptr with deleters bound to their free functions, so a throwing
 * check() releases them.
 */
#include "certgen.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace tokensim {
namespace {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

KeyPtr makeKey(KeyType type) {
    // KeyType::Rsa2048 gives a 2048-bit RSA key; any other KeyType gives an EC key on P-256.
    KeyPtr key(type == KeyType::Rsa2048 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

void addName(X509_NAME* name, const char* field, const QString& value) {
    if (value.isEmpty()) {
        return;
    }
    // X.509 caps these fields at 64 characters, while a container name may
    // be longer: the certificate carries its start.
    constexpr qsizetype MaxCharacters = 64;
    QString cut;
    qsizetype characters = 0;
    // Counts characters as code points: a high surrogate takes its low partner along, so a pair is
    // never split and counts once. Seventy emoji are 140 UTF-16 units and are cut to 64 emoji.
    for (qsizetype i = 0; i < value.size() && characters < MaxCharacters; ++i, ++characters) {
        cut += value[i];
        if (value[i].isHighSurrogate() && i + 1 < value.size()) {
            cut += value[++i];
        }
    }
    const QByteArray utf8 = cut.toUtf8();
    check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(utf8.constData()),
                                     static_cast<int>(utf8.size()), -1, 0) == 1,
          "bad name");
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "bad extension");
}

void setRandomSerial(X509* cert) {
    BnPtr bn(BN_new());
    // The 63 random bits have no top bit forced, so the serial is non-negative and fits a signed
    // 64-bit value, but it may be shorter.
    check(bn && BN_rand(bn.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "no serial");
    check(BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr, "no serial");
}

}  // namespace

QByteArray generateCertificate(const CertRequest& request) {
    const KeyPtr key = makeKey(request.keyType);
    X509Ptr cert(X509_new());
    check(cert != nullptr, "no memory");
    check(X509_set_version(cert.get(), 2) == 1, "version");
    setRandomSerial(cert.get());

    // An expired certificate ends request.validDays ago and began a year before that.
    constexpr long Day = 24L * 3600L;
    std::time_t now = std::time(nullptr);
    const long endOffset = static_cast<long>(request.validDays) * Day;
    // With validDays 365, notBefore is one day ago and notAfter a year ahead. With -30, notAfter
    // is 30 days ago and notBefore 395 days ago. With 0, the second branch runs: valid from 365
    // days ago until now.
    const long startOffset = request.validDays > 0 ? -Day : endOffset - 365 * Day;
    check(X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, startOffset, &now) != nullptr,
          "notBefore");
    check(X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, endOffset, &now) != nullptr,
          "notAfter");

    X509_NAME* name = X509_get_subject_name(cert.get());
    addName(name, "O", QStringLiteral("Virtual Bank"));
    addName(name, "OU", request.organisationalUnit);
    addName(name, "CN", request.commonName);
    // The issuer is copied from the subject, which makes the certificate self-signed, so every
    // addName call has to come first.
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "pubkey");
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), NID_key_usage,
                 request.signatureUse ? "critical,digitalSignature,nonRepudiation"
                                      : "critical,keyEncipherment,dataEncipherment,keyAgreement");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    const int length = i2d_X509(cert.get(), nullptr);
    check(length > 0, "encode");
    QByteArray der(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    check(i2d_X509(cert.get(), &out) == length, "encode");
    return der;
}

}  // namespace tokensim
