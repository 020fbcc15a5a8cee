#pragma once

#include "support/containerdirectory.h"
#include "support/x509certificate.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace pylon {

class TextSource;

// Data kept with each item of the certificate tree.
inline constexpr uint32_t kContainerItem = 0x1000;      // | slot index
inline constexpr uint32_t kPresentCertItem = 0x100000;  // | key use << 16
inline constexpr uint32_t kExchangeCertItem = 0x110000;
inline constexpr uint32_t kSignatureCertItem = 0x120000;
inline constexpr uint32_t kAbsentCertItem = 0;
inline constexpr uint32_t keySpecOf(uint32_t data) {
    return (data >> 16) & 0xFu;
}
inline constexpr int slotOf(uint32_t data) {
    return int(data & 0xFu);
}

// Labels of the certificate entries (section "CertManagePage").
struct CertTreeLabels {
    QString exchange;
    QString signature;
    QString exchangeEmpty;
    QString signatureEmpty;
};
// Separate exchange and signature labels when twoRsaType is nonzero, else
// one "certificate" label for both.
CertTreeLabels certTreeLabels(int32_t twoRsaType, const TextSource& texts);

struct CertTreeItem {
    QString text;
    uint32_t data = 0;
    std::vector<CertTreeItem> children;
};
// One root item per used slot, with an entry per key pair it holds.
std::vector<CertTreeItem> certTree(const std::vector<ContainerSlot>& slots,
                                   const CertTreeLabels& labels);

// A container name as shown: invalid UTF-8 and control characters replaced.
QString containerDisplayName(const QByteArray& name);

// "<IDS_CONTAINER><name><IDS_RIGHT_PARENTHESIS>", then one indented line per
// entry label.
QString containerSummary(const TextSource& texts, const QString& name,
                         const QStringList& entryLabels);

// Subject, issuer and validity, the dates in local time.
QString certificateDetails(const TextSource& texts, const CertificateFacts& facts);
// What the tree adds to a certificate's label when it has expired (at now)
// or ends within periodDays; empty otherwise. Times in seconds since 1970.
QString certificateMark(const TextSource& texts, int64_t notAfter, int64_t now,
                        uint32_t periodDays);
// "Days left: N" for the details beside the tree (negative once expired).
QString daysLeftLine(const TextSource& texts, int64_t notAfter, int64_t now);

// " year-month-day " of the moment in local time, without zero padding.
QString validityDate(int64_t unixSeconds);

}  // namespace pylon
