#pragma once

#include <QString>

namespace pylon {

// The private Firefox profile the tool starts its Firefox with. Sets the
// tool's own preferences in its user.js and keeps every other line there
// (a test, or an administrator, may add their own). The tool never turns
// off a protection: remote.prefs.recommended is false, so the remote agent
// does not switch off safe browsing, tracking protection, the popup blocker
// or updates for the session either; only first-run pages are left out.
bool PrepareFirefoxProfile(const QString& profileDir);

}  // namespace pylon
