#include "browserprocesses.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace pylon {

QStringList BrowserExecutableNames(const QString& program) {
    QStringList names{QStringLiteral("chromium"), QStringLiteral("chrome"),
                      QStringLiteral("msedge"), QStringLiteral("brave")};
    if (!program.isEmpty()) {
        const QString real = QFileInfo(program).canonicalFilePath();
        const QString name = QFileInfo(real.isEmpty() ? program : real).fileName();
        if (!name.isEmpty() && !names.contains(name)) {
            names << name;
        }
    }
    return names;
}

bool IsMainBrowserProcess(pid_t pid, const QStringList& names) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", int(pid));
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    QString exe = QString::fromLocal8Bit(target, length);
    // A replaced executable reads "<path> (deleted)" (a browser updated in place).
    exe.remove(QStringLiteral(" (deleted)"));
    if (!names.contains(exe.section(QLatin1Char('/'), -1))) {
        return false;
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& argument : cmdline.readAll().split('\0')) {
        if (argument.startsWith("--type=")) {
            return false;
        }
    }
    return true;
}

uint32_t CountBrowserProcesses(const QStringList& names) {
    uint32_t count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return 0;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && IsMainBrowserProcess(pid_t(pid), names)) {
            ++count;
        }
    }
    ::closedir(proc);
    return count;
}

}  // namespace pylon
