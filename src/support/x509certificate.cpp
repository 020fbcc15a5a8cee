/*
 * Decodes one DER certificate with OpenSSL into display names and validity times.
 * decodeCertificate parses the bytes and converts both validity times to Unix seconds. It builds
 * the subject and issuer names through simpleDisplayName, which takes the first non-empty entry
 * from a fixed list of name entries. Each string taken from the certificate passes through
 * showableText. OpenSSL objects are held by unique_ptr with the matching free function, so each
 * return path releases them.
 */
#include "x509certificate.h"

#include <QList>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace pylon {
namespace {

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct GeneralNamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;

struct OpenSslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree>;

QString toText(const ASN1_STRING* value) {
    unsigned char* raw = nullptr;
    // ASN1_STRING_to_UTF8 allocates the UTF-8 copy; a negative length means there is no buffer to
    // take ownership of.
    const int length = ASN1_STRING_to_UTF8(&raw, value);
    if (length < 0) {
        return {};
    }
    const OpenSslBytes owned(raw);
    return showableText(QString::fromUtf8(reinterpret_cast<const char*>(raw), length));
}

QString entryOf(const X509_NAME* name, int nid) {
    // Only the first entry with this NID counts, since the search starts after position -1.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    return entry ? toText(X509_NAME_ENTRY_get_data(entry)) : QString();
}

QString altNameEmail(const X509* cert) {
    const GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names) {
        return {};
    }
    // The first e-mail entry wins, and other kinds of alternative name are skipped.
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), i);
        if (entry && entry->type == GEN_EMAIL) {
            return toText(entry->d.rfc822Name);
        }
    }
    return {};
}

QString simpleDisplayName(const X509_NAME* name, const X509* altNamesOf) {
    if (!name) {
        return {};
    }
    for (const int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                          NID_pkcs9_emailAddress}) {
        QString text = entryOf(name, nid);
        if (!text.isEmpty()) {
            return text;
        }
    }
    // Only the subject gets the alternative-name fallback. The issuer call passes nullptr, so an
    // issuer without any of the four entries shows as empty.
    return altNamesOf ? altNameEmail(altNamesOf) : QString();
}

std::optional<int64_t> secondsOf(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    // timegm reads the broken-down time as UTC, which matches the Unix-seconds times of
    // CertificateFacts.
    return static_cast<int64_t>(timegm(&parts));
}

}  // namespace

QString showableText(const QString& text) {
    QList<uint> points = text.toUcs4();
    for (uint& point : points) {
        // Every code point that is not printable, other than the plain space, is replaced.
        if (!QChar::isPrint(char32_t(point)) && point != ' ') {
            point = QChar::ReplacementCharacter;
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

std::optional<CertificateFacts> decodeCertificate(const QByteArray& der) {
    if (der.isEmpty()) {
        return std::nullopt;
    }
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 decodes one certificate from the front of the bytes; any trailing bytes after it
    // are not examined.
    const X509Ptr cert(d2i_X509(nullptr, &cursor, der.size()));
    if (!cert) {
        ERR_clear_error();  // nothing else on this thread should see our failure
        return std::nullopt;
    }
    const auto notBefore = secondsOf(X509_get0_notBefore(cert.get()));
    const auto notAfter = secondsOf(X509_get0_notAfter(cert.get()));
    // A certificate whose times cannot be converted is refused as a whole, instead of being shown
    // with a zero time.
    if (!notBefore || !notAfter) {
        return std::nullopt;
    }
    CertificateFacts facts;
    facts.subject = simpleDisplayName(X509_get_subject_name(cert.get()), cert.get());
    facts.issuer = simpleDisplayName(X509_get_issuer_name(cert.get()), nullptr);
    facts.notBefore = *notBefore;
    facts.notAfter = *notAfter;
    return facts;
}

}  // namespace pylon
