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
    // Helpers started through the zygote rewrite their arguments into one
    // space-separated text, so "--type=" may follow a NUL or a space. Nothing
    // after a "--" argument is an option (the addresses the tool passes).
    QByteArray arguments = '\0' + cmdline.readAll();
    const qsizetype endOfOptions = arguments.indexOf(QByteArrayView("\0--\0", 4));
    if (endOfOptions >= 0) {
        arguments.truncate(endOfOptions);
    }
    return !arguments.contains(QByteArrayView("\0--type=", 8)) && !arguments.contains(" --type=");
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
