#include "addedmodules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pylonnss {

QString addedModulesPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/pylon/nss-modules");
}

QList<AddedModule> readAddedModules() {
    QList<AddedModule> out;
    QFile file(addedModulesPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
        if (fields.size() == 3 && !fields[0].isEmpty() && !fields[1].isEmpty()) {
            out.append({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]),
                        QString::fromUtf8(fields[2])});
        }
    }
    return out;
}

bool writeAddedModules(const QList<AddedModule>& modules) {
    const QString path = addedModulesPath();
    if (modules.isEmpty()) {
        return !QFile::exists(path) || QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (const AddedModule& m : modules) {
        // Registration skips databases and libraries whose paths hold a tab
        // or a line break, so every field fits one line.
        file.write(m.dir.toUtf8() + '\t' + m.name.toUtf8() + '\t' + m.library.toUtf8() + '\n');
    }
    return file.commit();
}

}  // namespace pylonnss
