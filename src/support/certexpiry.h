#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

class TokenBinding;

namespace pylon {

class TextSource;

// File times: 100 ns ticks since 1601-01-01 00:00 UTC, the unit the due
// test counts in.
inline constexpr uint64_t kTicksPerSecond = 10'000'000ull;
inline constexpr uint64_t kFileTime1900 = 94'354'848'000'000'000ull;   // 1900-01-01
inline constexpr uint64_t kFileTime1970 = 116'444'736'000'000'000ull;  // 1970-01-01

// Seconds since 1970 (UTC) as a file time; moments before 1601 give 0.
uint64_t fileTimeFromUnix(int64_t seconds);
int64_t unixFromFileTime(uint64_t fileTime);

// An RFC 868 value as a UTC file time. The 32-bit count wraps on 2036-02-07
// 06:28:16 UTC; values below 2^31 are taken as after the wrap, so the
// protocol covers 1968-01-20 to 2104-02-26.
uint64_t networkSecondsToFileTime(uint32_t seconds);
// The same moment as a UTC date and time.
QDateTime NetworkSecondsToSystemTime(uint32_t seconds);

// True when the certificate has expired at now or expires within
// periodDays; both times UTC file times. Counts in blocks of 2^32 ticks
// (429.5 s) and 201 blocks to a day, so a certificate expiring within the
// current block is due whatever the period.
bool IsCertificateDue(uint64_t now, uint64_t expiry, uint32_t periodDays);

// ReadCertificateExpiry results.
enum ExpiryReadResult : int {
    kExpiryRead = 0,
    kExpiryNoMemory = -1,
    kExpiryNotRead = -2,
    kExpiryNotDecodable = -3,
};

// The message each failure of ReadCertificateExpiry shows.
QString expiryFailureText(const TextSource& texts, int result);

// A certificate's end: the file time the due test counts in, and the
// moment itself (seconds since 1970 UTC), which also names dates before
// 1601 that the file time cannot hold.
struct CertificateEnd {
    uint64_t fileTime = 0;
    int64_t unixSeconds = 0;
};

// Reads the certificate of one container (signature when keyPairs has bit
// 1, else exchange when it has bit 0) and gives its NotAfter. A failure is
// handed to complain (with expiryFailureText) and returned. A container
// with neither key pair reads as kExpiryNotRead without complaint.
int ReadCertificateExpiry(const TokenBinding& api, const TextSource& texts,
                          const QByteArray& reader, const QByteArray& container, uint32_t keyPairs,
                          CertificateEnd& expiry,
                          const std::function<void(const QString&)>& complain);

// The warning that replaces the registration report: "has expired" when
// the end is past at now, else "expires soon"; both name the local date.
QString expiryWarningText(const TextSource& texts, const CertificateEnd& expiry, uint64_t now);

}  // namespace pylon
