/*
 * Builds the texts of the certificate management page: the tree of containers with their
 * certificate entries, a container's summary, and one certificate's details, mark and days-left
 * line. certTree takes its labels from certTreeLabels and tags each item with data that keySpecOf
 * and slotOf decode again. The date texts use daysLeft from the details dialog.
 */
#include "certpagetexts.h"

#include "support/certificatedetails.h"
#include "support/textsource.h"

#include <QDateTime>

namespace pylon {
namespace {

constexpr const char* kSection = "CertManagePage";
constexpr std::size_t kTreeLabelBytes = 32;
constexpr std::size_t kCaptionBytes = 200;

QString caption(const TextSource& texts, const char* key) {
    return texts.text(kSection, key, kCaptionBytes);
}

// An absent certificate gets data kAbsentCertItem, whose key spec decodes as 0 and so matches
// neither kind.
CertTreeItem entry(bool present, uint32_t data, const QString& label, const QString& emptyLabel) {
    return present ? CertTreeItem{label, data, {}} : CertTreeItem{emptyLabel, kAbsentCertItem, {}};
}

}  // namespace

CertTreeLabels certTreeLabels(int32_t twoRsaType, const TextSource& texts) {
    const auto t = [&texts](const char* key) { return texts.text(kSection, key, kTreeLabelBytes); };
    if (twoRsaType != 0) {
        return {t("IDS_KEYEXCHANGE_CERT"), t("IDS_SIGNATURE_CERT"), t("IDS_KEYEXCHANGE_CERT_EMPTY"),
                t("IDS_SIGNATURE_CERT_EMPTY")};
    }
    // Without separate key kinds, both entries share one present label and one absent label.
    const QString present = t("IDS_CERT");
    const QString absent = t("IDS_CERT_EMPTY");
    return {present, present, absent, absent};
}

std::vector<CertTreeItem> certTree(const std::vector<ContainerSlot>& slots,
                                   const CertTreeLabels& labels) {
    std::vector<CertTreeItem> roots;
    for (const ContainerSlot& slot : slots) {
        // Slot index 3 gives data 0x1003, and slotOf takes back the low four bits.
        CertTreeItem root{
            containerDisplayName(slot.name), kContainerItem | uint32_t(slot.index), {}};
        // Exchange (bit 0) is added before signature (bit 1). Their data decode through keySpecOf
        // as 1 and 2, the keySpec values ReadCertificateExpiry uses. A slot with neither bit gets
        // a root with no children.
        if (slot.keyPairs & 1u) {
            root.children.push_back(
                entry(slot.exchangeCert, kExchangeCertItem, labels.exchange, labels.exchangeEmpty));
        }
        if (slot.keyPairs & 2u) {
            root.children.push_back(entry(slot.signatureCert, kSignatureCertItem, labels.signature,
                                          labels.signatureEmpty));
        }
        roots.push_back(std::move(root));
    }
    return roots;
}

QString containerDisplayName(const QByteArray& name) {
    return showableText(QString::fromUtf8(name));
}

QString containerSummary(const TextSource& texts, const QString& name,
                         const QStringList& entryLabels) {
    QString summary = compose(
        "%s%s%s", {caption(texts, "IDS_CONTAINER"), name, caption(texts, "IDS_RIGHT_PARENTHESIS")});
    for (const QString& label : entryLabels) {
        summary += QStringLiteral("\n  ") + label;
    }
    return summary;
}

QString validityDate(int64_t unixSeconds) {
    // fromSecsSinceEpoch without a zone gives local time, so the day can differ from the UTC day.
    const QDate day = QDateTime::fromSecsSinceEpoch(unixSeconds).date();
    return compose(" %d-%d-%d ", {QString::number(day.year()), QString::number(day.month()),
                                  QString::number(day.day())});
}

QString certificateDetails(const TextSource& texts, const CertificateFacts& facts) {
    return compose("%s%s\n%s%s\n%s%s%s%s",
                   {caption(texts, "IDS_ISSUE_TO"), facts.subject, caption(texts, "IDS_ISSUER"),
                    facts.issuer, caption(texts, "IDS_VALIDITY"), validityDate(facts.notBefore),
                    caption(texts, "IDS_TO"), validityDate(facts.notAfter)});
}

QString certificateMark(const TextSource& texts, int64_t notAfter, int64_t now,
                        uint32_t periodDays) {
    const int64_t days = daysLeft(notAfter, now);
    // Expiry is tested before the count, so a past end never shows a negative day count. An end
    // exactly at now is not past and is marked due with 0 days.
    if (notAfter < now) {
        return caption(texts, "PY_CERT_MARK_EXPIRED");
    }
    // With periodDays 30, 31 days left gives no mark, while 12 gives the due label, "12" and the
    // days label.
    if (days > int64_t(periodDays)) {
        return {};
    }
    return compose("%s%s%s", {caption(texts, "PY_CERT_MARK_DUE"), QString::number(days),
                              caption(texts, "PY_CERT_MARK_DAYS")});
}

QString daysLeftLine(const TextSource& texts, int64_t notAfter, int64_t now) {
    return caption(texts, "PY_CERT_DAYS_LEFT") + QString::number(daysLeft(notAfter, now));
}

}  // namespace pylon
