#pragma once

#include <QString>

namespace pylon {

// The user's state folder for Pylon: $XDG_STATE_HOME/pylon when that is an
// absolute path, else ~/.local/state/pylon (as the XDG rules say). Not made.
QString pylonStateFolder();

}  // namespace pylon
