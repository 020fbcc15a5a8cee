#pragma once

#include <QString>
#include <QStringList>

namespace pylon {

// How the tool can drive a program: Chromium-family browsers over their
// DevTools pipe, Firefox over WebDriver BiDi; anything else only as a
// launcher.
enum class BrowserKind { None, Chromium, Firefox, Other };

// Which browser the tool drives: section "Browser" of the application INI,
// "Program" (a path or a name looked up in PATH) and "Arguments" (extra
// options, split like a command line but never run through a shell). Without
// "Program": the desktop's default browser when it is one we can drive,
// else the first Chromium-family browser installed, else Firefox.
struct BrowserSettings {
    QString program;  // empty: none found, addresses go to xdg-open
    QStringList arguments;
    QString profileDir;

    BrowserKind kind() const;
    static BrowserKind kindOf(const QString& program);
    // Chromium refuses to start as root without --no-sandbox, which the tool
    // never adds itself: true when that is about to happen for uid.
    bool refusedAsRoot(unsigned uid) const;

    static BrowserSettings fromIni(const QString& appIniPath);
    // The default search (logged: which browser and why).
    static QString findDefaultProgram();
};

}  // namespace pylon
