#pragma once

#include <QString>

// Helpers for tests that let the tool drive a real Firefox.
namespace pylon::test {

// The installed Firefox ESR (or Firefox); empty when none is, or when the
// process is not in a loopback-only network (loopbacknetwork.h).
QString firefoxProgram();

// Writes the test's user.js into the private profile the tool will use
// (before the tool adds its own lines): every service that would reach out
// by itself (updates, telemetry, safe-browsing lists, remote settings,
// captive-portal and connectivity checks, add-on and region lookups) off,
// so even inside the loopback-only namespace nothing tries.
bool writeQuietFirefoxProfile(const QString& profileDir);

// The main process of the Firefox started with that profile (not its
// content processes); 0 when none runs.
qint64 firefoxMainProcess(const QString& profileDir);

}  // namespace pylon::test
