/*
 * Converts between Unix seconds, file times and RFC 868 seconds, and tests certificate ends
 * against the warning period. It also reads the end of one token container's certificate and words
 * the warning for it. ReadCertificateExpiry stores the decoded NotAfter in both units:
 * IsCertificateDue counts in the file time, while expiryWarningText dates the Unix seconds.
 */
#include "certexpiry.h"

#include "base/utf8cut.h"
#include "support/containerdirectory.h"
#include "support/textsource.h"
#include "support/x509certificate.h"

namespace pylon {
namespace {

// 201 blocks of 2^32 ticks are about 86329 s, a little under a real day.
constexpr uint32_t kBlocksPerDay = 201;
constexpr uint64_t kEraSeconds = 1ull << 32;
constexpr std::size_t kWarningBytes = 204;

}  // namespace

uint64_t fileTimeFromUnix(int64_t seconds) {
    // 11644473600 s lie between 1601 and 1970. Moments at or before 1601 map to 0, the smallest
    // file time.
    constexpr int64_t kSince1601 = int64_t(kFileTime1970 / kTicksPerSecond);
    if (seconds <= -kSince1601) {
        return 0;
    }
    return uint64_t(seconds + kSince1601) * kTicksPerSecond;
}

int64_t unixFromFileTime(uint64_t fileTime) {
    return int64_t(fileTime / kTicksPerSecond) - int64_t(kFileTime1970 / kTicksPerSecond);
}

uint64_t networkSecondsToFileTime(uint32_t seconds) {
    // With the high bit set the value is era 0, counted from 1900 as is. With it clear the value
    // is era 1, one wrap later, so 0 becomes 2^32 s after 1900.
    const uint64_t sinceEra0 = (seconds & 0x80000000u) ? seconds : seconds + kEraSeconds;
    return sinceEra0 * kTicksPerSecond + kFileTime1900;
}

QDateTime NetworkSecondsToSystemTime(uint32_t seconds) {
    return QDateTime::fromSecsSinceEpoch(unixFromFileTime(networkSecondsToFileTime(seconds)),
                                         Qt::UTC);
}

bool IsCertificateDue(uint64_t now, uint64_t expiry, uint32_t periodDays) {
    const uint32_t nowHigh = uint32_t(now >> 32);
    const uint32_t expiryHigh = uint32_t(expiry >> 32);
    if (nowHigh >= expiryHigh) {
        // Within one block the certificate has a few minutes left at most:
        // as due as one a day away.
        return true;
    }
    // The upper 32 bits number each time's 2^32-tick block, and the gap is truncated to whole
    // days. A gap of 200 blocks (about 24 h) is 0 days, so it is due even with periodDays 0; 2011
    // blocks (about 10 days) is 10.
    const uint32_t remainingDays = (expiryHigh - nowHigh) / kBlocksPerDay;
    return remainingDays <= periodDays;
}

QString expiryFailureText(const TextSource& texts, int result) {
    const char* key = nullptr;
    // Success and unknown codes give an empty string; the three failures map to keys of section
    // MainFrm.
    switch (result) {
        case kExpiryNoMemory:
            key = "PY_CERT_NO_MEMORY";
            break;
        case kExpiryNotRead:
            key = "PY_CERT_NOT_EXIST";
            break;
        case kExpiryNotDecodable:
            key = "PY_CERT_INVALID";
            break;
        default:
            return {};
    }
    return texts.text("MainFrm", key);
}

int ReadCertificateExpiry(const TokenBinding& api, const TextSource& texts,
                          const QByteArray& reader, const QByteArray& container, uint32_t keyPairs,
                          CertificateEnd& expiry,
                          const std::function<void(const QString&)>& complain) {
    // Hands the failure's text to complain, when one is set, and passes the code through, so each
    // failure returns in one step.
    const auto fail = [&complain, &texts](int result) {
        if (complain) {
            complain(expiryFailureText(texts, result));
        }
        return result;
    };
    // keySpec takes the value of the bit found, 2 for signature or 1 for exchange, and prefers
    // signature when both are set.
    uint32_t keySpec = 0;
    if (keyPairs & 2u) {
        keySpec = 2;
    } else if (keyPairs & 1u) {
        keySpec = 1;
    } else {
        return kExpiryNotRead;
    }
    QByteArray der;
    switch (readCertificate(api, reader, container, keySpec, der)) {
        case CertRead::NoMemory:
            return fail(kExpiryNoMemory);
        case CertRead::Failed:
            return fail(kExpiryNotRead);
        case CertRead::Ok:
            break;
    }
    const auto facts = decodeCertificate(der);
    if (!facts) {
        return fail(kExpiryNotDecodable);
    }
    // expiry is written only here, so on any failure the caller's value stays as it was.
    expiry.unixSeconds = facts->notAfter;
    expiry.fileTime = fileTimeFromUnix(facts->notAfter);
    return kExpiryRead;
}

QString expiryWarningText(const TextSource& texts, const CertificateEnd& expiry, uint64_t now) {
    const QDate day =
        QDateTime::fromSecsSinceEpoch(expiry.unixSeconds, Qt::UTC).toLocalTime().date();
    // The comparison is in Unix seconds, so an end before 1601, whose file time is 0, still counts
    // as past.
    const bool past = expiry.unixSeconds < unixFromFileTime(now);
    // The date format comes from the language file; it is only ever a date
    // pattern, never a printf format.
    const QString date = day.toString(texts.text("MainFrm", "PY_CERT_DATE_FORMAT", kKeptTextBytes));
    return fitToBuffer(compose("%s\n%s%s",
                               {texts.text("MainFrm", past ? "PY_CERT_EXPIRED" : "PY_CERT_DUE"),
                                texts.text("MainFrm", "PY_CERT_END_DATE"), date},
                               kWarningBytes),
                       kWarningBytes);
}

}  // namespace pylon
