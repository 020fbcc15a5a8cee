#pragma once

#include <QString>
#include <QStringList>

namespace pylon {

// What the command line asks for. Read before any display is opened, so
// --help and --version work on a console or over ssh.
struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // Help or version text for stdout, or the refusal for stderr.
    QString text;
    // 0 for Run, Help and Version; 2 (a usage error) for Refuse.
    int exitCode = 0;
    // --show: the window shows at start, or a running Pylon shows its own.
    bool show = false;
};

// arguments as main() received them, the program name first. Qt's own
// options (-platform, -display, -style, ...) pass through to QApplication.
CommandLine parseCommandLine(const QStringList& arguments);

}  // namespace pylon
