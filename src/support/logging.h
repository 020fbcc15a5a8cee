#pragma once

#include <QLoggingCategory>

// One category per area, warnings and above on by default, so every refusal
// reaches stderr (and the journal). Turn more on with QT_LOGGING_RULES, e.g.
// "pylon.browser.debug=true". Never log a PIN or any other secret.
namespace pylon {
Q_DECLARE_LOGGING_CATEGORY(lcStartup)   // pylon.startup: configuration, libraries, instance
Q_DECLARE_LOGGING_CATEGORY(lcIni)       // pylon.ini: refused or unreadable INI files
Q_DECLARE_LOGGING_CATEGORY(lcToken)     // pylon.token: arrivals, removals, token commands
Q_DECLARE_LOGGING_CATEGORY(lcCert)      // pylon.cert: certificates, registration, expiry
Q_DECLARE_LOGGING_CATEGORY(lcTime)      // pylon.time: the network time query
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)   // pylon.browser: starting, closing, watching browsers
Q_DECLARE_LOGGING_CATEGORY(lcTray)      // pylon.tray: tray icons, popup, autostart
Q_DECLARE_LOGGING_CATEGORY(lcPages)     // pylon.pages: the window's pages and dialogs
Q_DECLARE_LOGGING_CATEGORY(lcKeyboard)  // pylon.keyboard: the soft keyboard

// Routes the INI layer's refusals (named pipes, unreadable files) to lcIni.
void logIniProblems();
}  // namespace pylon
