#include "support/logging.h"

#include "base/regularfile.h"

namespace pylon {
Q_LOGGING_CATEGORY(lcStartup, "pylon.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIni, "pylon.ini", QtWarningMsg)
Q_LOGGING_CATEGORY(lcToken, "pylon.token", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCert, "pylon.cert", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTime, "pylon.time", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBrowser, "pylon.browser", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "pylon.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPages, "pylon.pages", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeyboard, "pylon.keyboard", QtWarningMsg)
}  // namespace pylon

namespace pylon {
void logIniProblems() {
    // The INI layer sits below the log: it tells refused files through a hook.
    ini::setProblemReporter([](const QString& path, const QString& problem) {
        qCWarning(lcIni).noquote() << path + QStringLiteral(": ") + problem;
    });
}
}  // namespace pylon
