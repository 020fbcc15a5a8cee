#pragma once

#include "session.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pylonp11 {

// What PKCS#11 has no place for (the label the user chose, the PIN-change tag
// and the other token files) lives in public data objects of application
// "Pylon", one per name. Readable without login.
std::optional<QByteArray> readDataObject(const Session& session, const QString& name);
// Replaces the object of that name; needs a read-write session.
PYRESULT writeDataObject(const Session& session, const QString& name, const QByteArray& value);

// The label: the "label" data object when there is one, else the token's own.
PYRESULT tokenLabel(const char* reader, QString* label);

}  // namespace pylonp11
