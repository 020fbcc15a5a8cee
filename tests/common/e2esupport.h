#pragma once

#include <QString>

#include <functional>

namespace pylon::test {
class TokenSimFixture;
}

// Helpers for tests that run the real binary.
namespace pylon::test {

// Polls done every 50 ms until it holds or timeoutMs have passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Waits (bounded) for a file to appear.
bool waitForFile(const QString& path, int timeoutMs);

// The single-instance socket a running pylon creates with tmpDir as its
// TMPDIR and no XDG_RUNTIME_DIR (in its own "pylon-<uid>" directory there):
// once it exists, start-up has got past the instance check.
QString instanceSocketIn(const QString& tmpDir);

// Waits (bounded) until the tool has registered its callbacks for reader:
// the start-up enumeration runs on a worker after the socket is up, and a
// token inserted before its reader's registration goes unheard.
bool waitForCallbacks(const TokenSimFixture& sim, const QString& reader, int timeoutMs);

// Waits (bounded) until start-up is over: a token's certificates are
// registered and reader is watched.
bool waitForStartUp(const TokenSimFixture& sim, const QString& reader, int timeoutMs);

}  // namespace pylon::test
