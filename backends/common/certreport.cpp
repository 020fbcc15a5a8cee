/*
 * Turns DER certificates into short subject names and builds the multi-line notice listing the
 * certificates registered from a token. subjectDisplayName decodes a certificate and tries subject
 * attributes in a fixed order through nameEntry. registrationReport takes the names already
 * gathered in ReportedCert and adds localized texts from the TokenSim section of the language
 * files, with built-in English when a key is missing.
 */
#include "certreport.h"

#include "configaccess.h"
#include "language.h"
#include "tokenapi.h"

#include <QStringList>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

namespace pylonbackend {
namespace {

// Deleter for unique_ptr, so a decoded certificate is released on every return path.
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

QString nameEntry(X509_NAME* name, int nid) {
    // Only the first entry with this NID is read; -1 starts the search from the beginning of the
    // name.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    unsigned char* utf8 = nullptr;
    // Converts whichever ASN.1 string type the entry holds into a newly allocated UTF-8 buffer,
    // which is freed below once copied into the QString.
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) {
        return {};
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString text(const ConfigAccess& config, const char* key, const char* fallback) {
    return languageText(config, QStringLiteral("TokenSim"), QString::fromLatin1(key))
        .value_or(QString::fromUtf8(fallback));
}

}  // namespace

QString subjectDisplayName(const QByteArray& der) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    const std::unique_ptr<X509, X509Free> cert(
        d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (!cert) {
        return {};
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                    NID_pkcs9_emailAddress}) {
        const QString value = nameEntry(name, nid);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

QString registrationReport(const ConfigAccess& config, const QString& label,
                           const std::vector<ReportedCert>& certs) {
    if (certs.empty()) {
        return {};
    }
    // Example: label "Key1" and two certificates give three lines joined by '\n', with no trailing
    // line break; any keySpec other than the signature value is shown as encryption.
    QStringList lines{text(config, "IDS_CERT_REGISTERED", "Certificates registered from") + ' ' +
                      label};
    for (const ReportedCert& c : certs) {
        lines << c.subject + ' ' +
                     (c.keySpec == PYLON_KEYSPEC_SIGNATURE
                          ? text(config, "IDS_KEYSPEC_SIGNATURE", "(signature)")
                          : text(config, "IDS_KEYSPEC_EXCHANGE", "(encryption)"));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace pylonbackend
