#include "certexpiry.h"

#include "ini/utf8cut.h"
#include "support/containerdirectory.h"
#include "support/x509certificate.h"

namespace pylon {
namespace {

constexpr uint32_t kBlocksPerDay = 201;
constexpr uint64_t kEraSeconds = 1ull << 32;
constexpr std::size_t kWarningBytes = 204;

}  // namespace

uint64_t fileTimeFromUnix(int64_t seconds) {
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
    const uint32_t remainingDays = (expiryHigh - nowHigh) / kBlocksPerDay;
    return remainingDays <= periodDays;
}

QString expiryFailureText(int result) {
    switch (result) {
        case kExpiryNoMemory:
            return QStringLiteral("内存不足");
        case kExpiryNotRead:
            return QStringLiteral("指定的证书不存在");
        case kExpiryNotDecodable:
            return QStringLiteral("指定的证书无效");
        default:
            return {};
    }
}

int ReadCertificateExpiry(const TokenBinding& api, const QByteArray& reader,
                          const QByteArray& container, uint32_t keyPairs, uint64_t& expiry,
                          const std::function<void(const QString&)>& complain) {
    const auto fail = [&complain](int result) {
        if (complain) {
            complain(expiryFailureText(result));
        }
        return result;
    };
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
    expiry = fileTimeFromUnix(facts->notAfter);
    return kExpiryRead;
}

QString expiryWarningText(uint64_t expiry) {
    const QDate day =
        QDateTime::fromSecsSinceEpoch(unixFromFileTime(expiry), Qt::UTC).toLocalTime().date();
    // Our own fixed text, filled with numbers only.
    return fitToBuffer(QStringLiteral("KEY插入，您证书的快要到期。\n截止日期为%1年%2月%3日。")
                           .arg(day.year())
                           .arg(day.month())
                           .arg(day.day()),
                       kWarningBytes);
}

}  // namespace pylon
