#pragma once

#include <QByteArray>
#include <QString>

namespace pylon::test {

// A file's bytes; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);

}  // namespace pylon::test
