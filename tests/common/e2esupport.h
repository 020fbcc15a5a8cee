#pragma once

#include <QString>

// Helpers for tests that run the real binary.
namespace pylon::test {

// Waits (bounded) for a file to appear.
bool waitForFile(const QString& path, int timeoutMs);

// The single-instance socket a running pylon creates in tmpDir (its TMPDIR):
// once it exists, start-up has got past the instance check.
QString instanceSocketIn(const QString& tmpDir);

}  // namespace pylon::test
