#pragma once

#include <QString>
#include <QStringList>

namespace pylon {

// Which browser the tool drives: section "Browser" of the application INI,
// "Program" (a path or a name looked up in PATH) and "Arguments" (extra
// options, split like a command line but never run through a shell). Without
// "Program" the first Chromium-family browser installed is used.
struct BrowserSettings {
    QString program;  // empty: none found, addresses go to xdg-open
    QStringList arguments;
    QString profileDir;

    static BrowserSettings fromIni(const QString& appIniPath);
    // The default search: the first of these that exists.
    static QString findDefaultProgram();
};

}  // namespace pylon
