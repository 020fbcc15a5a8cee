#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace pylonbackend {

class ConfigAccess;

// Simple display name of the subject (CN, else OU, else O, else e-mail);
// empty when der does not decode.
QString subjectDisplayName(const QByteArray& der);

struct ReportedCert {
    QString subject;
    std::uint32_t keySpec;  // PYLON_KEYSPEC_*
};

// CSPLoadCertToIE's text: one heading line naming the token, then one line
// per certificate; empty when nothing was registered, so the tool shows no
// certificate notice.
QString registrationReport(const ConfigAccess& config, const QString& label,
                           const std::vector<ReportedCert>& certs);

}  // namespace pylonbackend
