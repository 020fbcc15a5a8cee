/*
 * Reads a whole file into memory, giving empty bytes when it cannot be opened.
 */
#include "testfiles.h"

#include <QFile>

namespace pylon::test {

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace pylon::test
