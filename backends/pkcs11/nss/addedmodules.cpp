/*
 * Keeps the record of NSS modules the program listed, as a text file in its state folder with one
 * tab-separated line of database directory, module name and library per module. readAddedModules
 * checks the size, reads without following links, and keeps only well-formed, distinct lines.
 * writeAddedModules refuses when a link or other non-regular file sits at the record's name,
 * deletes the file for an empty list, and otherwise rewrites the whole list at once. Callers
 * always pass the full list, never a change.
 */
#include "addedmodules.h"

#include "base/regularfile.h"
#include "base/replacefile.h"
#include "base/statefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylonnss {
namespace {

// The cap is checked twice: by stat before reading, and by cutting the read data, since the file
// may grow between the two.
constexpr qsizetype MaxRecordBytes = 64 * 1024;

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why the record's name holds something Pylon must not replace or remove.
QString foreignFileProblem(const QByteArray& path) {
    struct stat st {};
    // lstat does not follow a link, so a link shows up as one. A failed lstat (no file yet) and a
    // regular file both count as no problem.
    if (::lstat(path.constData(), &st) != 0 || S_ISREG(st.st_mode)) {
        return {};
    }
    return S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link, left alone")
                               : QStringLiteral("not a regular file, left alone");
}

}  // namespace

QString addedModulesPath() {
    return pylon::pylonStateFolder() + QStringLiteral("/nss-modules");
}

Record readAddedModules() {
    Record out;
    const QString path = addedModulesPath();
    if (QFileInfo(path).size() > MaxRecordBytes) {
        out.problem = QStringLiteral("larger than 64 KB, not read");
        return out;
    }
    const pylon::ini::FileRead read = pylon::ini::readRegularFile(path, true);
    if (read.status != pylon::ini::FileRead::Ok) {
        out.problem = read.problem;
        return out;
    }
    // A line cut at the cap, or one with other than exactly three fields or with an empty
    // directory or name, is skipped; the library may be empty. For example "a\tb" has two fields
    // and is dropped.
    for (const QByteArray& line : read.data.left(MaxRecordBytes).split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() != 3 || fields[0].isEmpty() || fields[1].isEmpty()) {
            continue;
        }
        const AddedModule m{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]),
                            QString::fromUtf8(fields[2])};
        // A line repeated in the file is kept only once, in the order first seen.
        if (!out.modules.contains(m)) {
            out.modules.append(m);
        }
    }
    return out;
}

QString writeAddedModules(const QList<AddedModule>& modules) {
    const QString path = addedModulesPath();
    const QByteArray name = QFile::encodeName(path);
    if (const QString problem = foreignFileProblem(name); !problem.isEmpty()) {
        return problem;
    }
    if (modules.isEmpty()) {
        // A missing file already is an empty record, so ENOENT counts as success.
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            return lastError();
        }
        return {};
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("cannot create its folder");
    }
    QByteArray text;
    for (const AddedModule& m : modules) {
        // Registration skips databases and libraries whose paths hold a tab
        // or a line break, so every field fits one line.
        text += m.dir.toUtf8() + '\t' + m.name.toUtf8() + '\t' + m.library.toUtf8() + '\n';
    }
    // Built aside and renamed: a link swapped in meanwhile is replaced, never
    // followed.
    const pylon::FileReplaced written = pylon::replaceFile(path, text, 0600);
    if (!written.ok) {
        return written.problem;
    }
    return {};
}

}  // namespace pylonnss
