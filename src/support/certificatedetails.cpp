/*
 * Decodes a DER certificate with OpenSSL into the fields the details dialog shows, lays them out
 * as labelled, indented text, and writes the certificate out as DER or PEM. readCertificateDetails
 * parses the certificate once and fills CertificateDetails through small helpers, each reading one
 * part of the X509: names, times, key usages. certificateDetailsText then formats that struct with
 * daysLeft and texts from section CertDetailsDlg. OpenSSL objects are held by unique_ptr with
 * Deleter, so every early return frees them.
 */
#include "certificatedetails.h"

#include "support/textsource.h"
#include "support/x509certificate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSaveFile>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace pylon {
namespace {

// Turns an OpenSSL free function into a unique_ptr deleter. unique_ptr never calls it on a null
// pointer, so a failed allocation needs no special case.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using BitStringPtr = std::unique_ptr<ASN1_BIT_STRING, Deleter<ASN1_BIT_STRING_free>>;
using ExtKeyUsagePtr = std::unique_ptr<EXTENDED_KEY_USAGE, Deleter<EXTENDED_KEY_USAGE_free>>;

QString nameText(const X509_NAME* name) {
    const BioPtr bio(BIO_new(BIO_s_mem()));
    // The BIO is made before the null check, but BioPtr frees it on either path.
    if (!name || !bio) {
        return {};
    }
    // One entry per line, most significant first, UTF-8 kept.
    const unsigned long flags =
        (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_MULTILINE;
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO's text is not zero-terminated, so the length from BIO_get_mem_data bounds the
    // copy.
    QStringList lines = QString::fromUtf8(data, int(size)).split(QLatin1Char('\n'));
    // Lines are cleaned one by one after the split, so the newlines separating the entries are
    // kept.
    for (QString& line : lines) {
        line = showableText(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString hexBytes(const QByteArray& bytes) {
    // Bytes 0xab 0x01 become "AB:01"; empty input gives an empty string.
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

std::optional<int64_t> secondsOf(const ASN1_TIME* time) {
    std::tm parts{};
    // ASN1_TIME_to_tm returns 1 on success. timegm then reads the broken-down time as UTC, as
    // certificate times are.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    return static_cast<int64_t>(timegm(&parts));
}

QStringList keyUsageOf(const X509* cert) {
    const BitStringPtr bits(
        static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, nullptr, nullptr)));
    if (!bits) {
        return {};
    }
    static const char* const kNames[] = {"Digital Signature", "Non Repudiation", "Key Encipherment",
                                         "Data Encipherment", "Key Agreement",   "Certificate Sign",
                                         "CRL Sign",          "Encipher Only",   "Decipher Only"};
    QStringList uses;
    // Bit i of the KeyUsage extension is the i-th name, in the extension's bit order from
    // digitalSignature to decipherOnly. An absent extension gives an empty list.
    for (int i = 0; i < 9; ++i) {
        if (ASN1_BIT_STRING_get_bit(bits.get(), i)) {
            uses << QLatin1String(kNames[i]);
        }
    }
    return uses;
}

QStringList extendedKeyUsageOf(const X509* cert) {
    const ExtKeyUsagePtr usage(static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
    QStringList uses;
    for (int i = 0; usage && i < sk_ASN1_OBJECT_num(usage.get()); ++i) {
        const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(usage.get(), i);
        char text[128] = {};
        const int nid = OBJ_obj2nid(object);
        // Known objects give OpenSSL's long name, and others are written in dotted numeric form
        // (the 1 forbids names). An object that yields no text is skipped.
        if (nid != NID_undef) {
            uses << QString::fromLatin1(OBJ_nid2ln(nid));
        } else if (OBJ_obj2txt(text, sizeof text, object, 1) > 0) {
            uses << QString::fromLatin1(text);
        }
    }
    return uses;
}

}  // namespace

std::optional<CertificateDetails> readCertificateDetails(const QByteArray& der) {
    // Empty input is refused before OpenSSL sees it.
    if (der.isEmpty()) {
        return std::nullopt;
    }
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances cursor past the certificate; bytes after it are not looked at.
    const X509Ptr cert(d2i_X509(nullptr, &cursor, der.size()));
    const auto notBefore = cert ? secondsOf(X509_get0_notBefore(cert.get())) : std::nullopt;
    const auto notAfter = cert ? secondsOf(X509_get0_notAfter(cert.get())) : std::nullopt;
    // A certificate without readable validity times counts as undecodable. Clearing the error
    // queue keeps OpenSSL's errors from showing up in later, unrelated calls.
    if (!cert || !notBefore || !notAfter) {
        ERR_clear_error();
        return std::nullopt;
    }
    CertificateDetails details;
    details.subject = nameText(X509_get_subject_name(cert.get()));
    details.issuer = nameText(X509_get_issuer_name(cert.get()));
    details.notBefore = *notBefore;
    details.notAfter = *notAfter;
    if (const BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr));
        serial) {
        // BN_num_bytes is 0 for a serial of zero, which would give an empty hex string, hence
        // "00". Otherwise the big-endian magnitude is shown, so 0x1F2A becomes "1F:2A".
        QByteArray bytes(BN_num_bytes(serial.get()), '\0');
        BN_bn2bin(serial.get(), reinterpret_cast<unsigned char*>(bytes.data()));
        details.serial = bytes.isEmpty() ? QStringLiteral("00") : hexBytes(bytes);
    }
    details.keyUsage = keyUsageOf(cert.get());
    details.extendedKeyUsage = extendedKeyUsageOf(cert.get());
    // get0 borrows the key from the certificate, so it is not freed here.
    if (const EVP_PKEY* key = X509_get0_pubkey(cert.get())) {
        details.keyBits = EVP_PKEY_get_bits(key);
        details.keyType = QString::fromLatin1(EVP_PKEY_get0_type_name(key));
        char group[80] = {};
        // Only keys with a named group, such as EC keys, get one appended; RSA keys keep the bare
        // type name.
        if (EVP_PKEY_get_group_name(key, group, sizeof group, nullptr) == 1) {
            details.keyType += QStringLiteral(" (%1)").arg(QString::fromLatin1(group));
        }
    }
    details.signatureAlgorithm =
        QString::fromLatin1(OBJ_nid2ln(X509_get_signature_nid(cert.get())));
    details.sha256 = hexBytes(QCryptographicHash::hash(der, QCryptographicHash::Sha256));
    details.sha1 = hexBytes(QCryptographicHash::hash(der, QCryptographicHash::Sha1));
    ERR_clear_error();
    return details;
}

int64_t daysLeft(int64_t notAfter, int64_t now) {
    const int64_t seconds = notAfter - now;
    // Rounds toward minus infinity. 86399 s gives 0, -1 s gives -((1 + 86399) / 86400) = -1, and
    // -86401 s gives -2, so any moment past the end is negative.
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

QString certificateDetailsText(const TextSource& texts, const CertificateDetails& details,
                               int64_t now) {
    const auto label = [&texts](const char* key) {
        return texts.text("CertDetailsDlg", key, kShortLabelBytes);
    };
    const auto when = [](int64_t seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const auto indented = [](const QString& text) {
        // Every line of a multi-line value, such as the subject, gets the same four-space indent.
        return QStringLiteral("    ") + QString(text).replace(QLatin1Char('\n'), "\n    ");
    };
    const int64_t days = daysLeft(details.notAfter, now);
    // Only a negative count shows the expired label; an end later today still reads "0" with the
    // days-left label.
    const QString left = days < 0 ? label("PY_EXPIRED")
                                  : compose("%s %s", {QString::number(days), label("PY_DAYS_LEFT")},
                                            kShortLabelBytes);
    const QString none = label("PY_NONE");
    QStringList lines;
    lines << label("PY_SUBJECT") << indented(details.subject) << label("PY_ISSUER")
          << indented(details.issuer) << label("PY_SERIAL") << indented(details.serial)
          << label("PY_VALIDITY")
          << indented(compose("%s %s", {label("PY_FROM"), when(details.notBefore)}))
          << indented(compose("%s %s (%s)", {label("PY_TO"), when(details.notAfter), left}))
          << label("PY_KEY_USAGE")
          << indented(details.keyUsage.isEmpty() ? none : details.keyUsage.join(", "))
          << label("PY_EXT_KEY_USAGE")
          << indented(details.extendedKeyUsage.isEmpty() ? none
                                                         : details.extendedKeyUsage.join(", "))
          << label("PY_PUBLIC_KEY")
          << indented(compose("%s, %s %s", {details.keyType, QString::number(details.keyBits),
                                            label("PY_BITS")}))
          << label("PY_SIGNATURE_ALGORITHM") << indented(details.signatureAlgorithm)
          << label("PY_SHA256") << indented(details.sha256) << label("PY_SHA1")
          << indented(details.sha1);
    return lines.join(QLatin1Char('\n'));
}

QByteArray certificatePem(const QByteArray& der) {
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = der.toBase64();
    // Base64 is cut into 64-character lines as PEM expects. The last line may be shorter, and
    // empty der gives only the two markers.
    for (qsizetype at = 0; at < base64.size(); at += 64) {
        pem += base64.mid(at, 64) + '\n';
    }
    return pem + "-----END CERTIFICATE-----\n";
}

bool exportCertificate(const QByteArray& der, const QString& path) {
    // QSaveFile writes to a temporary file and commit renames it over path. A failed write makes
    // commit return false and discard the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const bool pem = path.endsWith(QLatin1String(".pem"), Qt::CaseInsensitive);
    file.write(pem ? certificatePem(der) : der);
    return file.commit();
}

}  // namespace pylon
