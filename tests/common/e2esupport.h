#pragma once

#include <QString>

// Helpers for tests that run the real binary.
namespace pylon::test {

// Waits (bounded) for a file to appear.
bool waitForFile(const QString& path, int timeoutMs);

// The single-instance socket a running pylon creates with tmpDir as its
// TMPDIR and no XDG_RUNTIME_DIR (in its own "pylon-<uid>" directory there):
// once it exists, start-up has got past the instance check.
QString instanceSocketIn(const QString& tmpDir);

}  // namespace pylon::test
