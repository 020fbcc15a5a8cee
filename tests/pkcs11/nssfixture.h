#pragma once

#include "p11world.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the NSS suites share: tools of libnss3-tools, files, and a token
// whose certificate NSS can see.
namespace nssfixture {

inline const QByteArray PylonModule = "Pylon token module";

bool run(const QString& program, const QStringList& args, QByteArray* output = nullptr);
// modutil -list on the sql database in dir.
QByteArray modules(const QString& dir);
// An empty sql database (empty password) in dir, made with certutil.
bool makeDatabase(const QString& dir);
bool writeFile(const QString& path, const QByteArray& bytes);
bool makeFifo(const QString& path);

// A token "Bank Key" with one certificate (label "client", subject "Alice
// Bank") and its public key, the pair on that module (default: the
// pass-through one), loaded; the token's reader.
QByteArray bankToken(P11World& world, const QString& module = PYLON_PASSTHROUGH_P11);

struct Loaded {
    PYRESULT result = PY_OK;
    QString report;
};
// CSPLoadCertToIE on reader.
Loaded loadCertificates(const P11World& world, const QByteArray& reader);

}  // namespace nssfixture
