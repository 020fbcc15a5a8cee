#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pylon {

// Certificates written out for the desktop's certificate viewer: one
// "Cert<unique>.cer" file each, readable by the user alone, in the user's
// runtime directory. The files go when the owner does (at the tool's exit).
class CertificateFiles {
public:
    // directory: where to write; empty for the user's runtime directory.
    explicit CertificateFiles(QString directory = {});
    ~CertificateFiles();
    CertificateFiles(const CertificateFiles&) = delete;
    CertificateFiles& operator=(const CertificateFiles&) = delete;

    // The new file's path holding exactly der, or nullopt when it cannot be
    // created or written (nothing is left behind then).
    std::optional<QString> write(const QByteArray& der);

    const QStringList& written() const { return written_; }

private:
    QString directory_;
    QStringList written_;
};

}  // namespace pylon
