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

namespace {

// The file name of the process's executable; empty for a zombie or a
// process of another user.
QString executableName(pid_t pid) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", int(pid));
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    QString exe = QString::fromLocal8Bit(target, length);
    // A replaced executable reads "<path> (deleted)" (a browser updated in place).
    exe.remove(QStringLiteral(" (deleted)"));
    return exe.section(QLatin1Char('/'), -1);
}

pid_t parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    return rest.size() > 1 ? pid_t(rest.at(1).toLong()) : 0;
}

}  // namespace

bool IsMainBrowserProcess(pid_t pid, const QStringList& names) {
    if (!names.contains(executableName(pid))) {
        return false;
    }
    // Whatever a fresh fork's arguments say yet, a child of the browser is
    // one of its helpers.
    const pid_t parent = parentOf(pid);
    if (parent > 0 && names.contains(executableName(parent))) {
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
