#include "ownermode.h"

#include "uniquefd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace pylon {

bool restrictToOwner(const QString& path) {
    // The mode is changed on the descriptor checked, never by name.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0;
}

}  // namespace pylon
