#pragma once

#include <QString>

namespace pylon {

// Makes the regular file at path readable and writable by its owner only.
// A symbolic link at path is left alone, and so is what it points to: the
// mode of a file the user linked in is theirs. False when nothing was changed.
bool restrictToOwner(const QString& path);

}  // namespace pylon
