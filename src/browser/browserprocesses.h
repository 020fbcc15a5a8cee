#pragma once

#include <QStringList>

#include <sys/types.h>

#include <cstdint>

namespace pylon {

// The executable names (as /proc/<pid>/exe ends) that count as the browser:
// the configured program's and the Chromium family's.
QStringList BrowserExecutableNames(const QString& program);

// A main browser process of this user: its executable is one of names (a
// zombie or another user's process has none we can read) and it carries no
// --type= argument (Chromium's renderer, GPU, utility and zygote helpers do)
// and no browser for a parent (a fresh fork of the browser is a helper),
// so closing a tab never looks like closing the browser.
bool IsMainBrowserProcess(pid_t pid, const QStringList& names);

// The plain way: a walk over every process. The watch avoids it.
uint32_t CountBrowserProcesses(const QStringList& names);

}  // namespace pylon
