/*
 * Turns the "Browser" section of the application INI into the program, options and profile folder
 * the tool drives, and classifies a program by its file name alone. fromIni falls back to
 * findDefaultProgram when Program is empty. Both paths go through resolveProgram, so program
 * always ends up an absolute path or empty, and kind() then picks both the driver and the profile
 * folder.
 */
#include "browsersettings.h"

#include "base/privateprofiles.h"
#include "browser/defaultbrowser.h"
#include "ini/cini.h"
#include "support/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace pylon {

namespace {

// A name with a slash must be an existing executable file and comes back absolute (a relative one
// is taken against the working folder); a bare name is looked up in PATH. The result is empty when
// neither finds it.
QString resolveProgram(const QString& program) {
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

}  // namespace

BrowserKind BrowserSettings::kind() const {
    if (program.isEmpty()) {
        return BrowserKind::None;
    }
    const QString name = QFileInfo(program).fileName();
    // Only the file name counts, not where a link leads. "firefox-esr" is Firefox and
    // "google-chrome-stable" matches "google-chrome" plus a dash, while a name such as "vivaldi2"
    // matches no family and is Other.
    if (name == QLatin1String("firefox") || name.startsWith(QLatin1String("firefox-"))) {
        return BrowserKind::Firefox;
    }
    for (const char* family : {"chromium", "chromium-browser", "chrome", "google-chrome",
                               "microsoft-edge", "brave", "brave-browser", "vivaldi"}) {
        const QLatin1String prefix(family);
        if (name == prefix || name.startsWith(prefix + QLatin1Char('-'))) {
            return BrowserKind::Chromium;
        }
    }
    return BrowserKind::Other;
}

bool BrowserSettings::refusedAsRoot(unsigned uid) const {
    // Only an argument that is exactly "--no-sandbox" counts.
    return uid == 0 && kind() == BrowserKind::Chromium &&
           !arguments.contains(QLatin1String("--no-sandbox"));
}

BrowserKind BrowserSettings::kindOf(const QString& program) {
    BrowserSettings settings;
    settings.program = program;
    return settings.kind();
}

QString BrowserSettings::findDefaultProgram() {
    // Debian's /usr/bin/chromium is a shell wrapper that adds flags of its
    // own; the binary behind it is started directly.
    const QString debianChromium = resolveProgram(QStringLiteral("/usr/lib/chromium/chromium"));
    const QString preferred = DefaultWebBrowserProgram();
    if (!preferred.isEmpty()) {
        QString found = resolveProgram(preferred);
        // found is empty when the default is not installed, and kindOf of an empty program is
        // None, so that case falls through to the list below.
        const BrowserKind kind = kindOf(found);
        if (kind == BrowserKind::Chromium || kind == BrowserKind::Firefox) {
            if (QFileInfo(found).fileName() == QLatin1String("chromium") &&
                !debianChromium.isEmpty()) {
                found = debianChromium;
            }
            qCInfo(lcBrowser).noquote()
                << "browser:" << found << "(the desktop's default browser, one we can drive)";
            return found;
        }
        qCInfo(lcBrowser).noquote() << "the desktop's default browser" << preferred
                                    << "cannot be driven (or is not installed); looking further";
    }
    for (const char* candidate : {"/usr/lib/chromium/chromium", "chromium", "google-chrome",
                                  "microsoft-edge", "brave-browser", "firefox-esr", "firefox"}) {
        const QString found = resolveProgram(QLatin1String(candidate));
        if (!found.isEmpty()) {
            qCInfo(lcBrowser).noquote()
                << "browser:" << found << "(the first installed, Chromium family before Firefox)";
            return found;
        }
    }
    qCInfo(lcBrowser) << "no browser we can drive is installed: addresses go to xdg-open";
    return {};
}

BrowserSettings BrowserSettings::fromIni(const QString& appIniPath) {
    const CIni ini(appIniPath);
    const QString section = QStringLiteral("Browser");
    BrowserSettings settings;
    const QString program = ini.ReadString(section, QStringLiteral("Program"));
    // A Program that names nothing installed resolves to empty, kind None, and is not replaced by
    // the default search.
    settings.program = program.isEmpty() ? findDefaultProgram() : resolveProgram(program);
    settings.arguments =
        QProcess::splitCommand(ini.ReadString(section, QStringLiteral("Arguments")));
    // Each browser has its own: neither reads the other's. The NSS
    // registration finds Firefox's by the same rule.
    settings.profileDir =
        settings.kind() == BrowserKind::Firefox
            ? pylonFirefoxProfileFolder(QDir::homePath())
            : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                  .filePath(QStringLiteral("pylon/browser-profile"));
    return settings;
}

}  // namespace pylon
