#include "devicetrace.h"

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace pylonp11 {

DeviceTrace::DeviceTrace() {
    const char* path = std::getenv("PYLON_P11_TRACE");
    if (path && *path) {
        fd_.reset(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
}

void DeviceTrace::line(const std::string& text) {
    if (!fd_.valid()) {
        return;
    }
    const std::string whole = text + '\n';
    std::lock_guard lock(mutex_);
    // One write per line: O_APPEND keeps lines whole for readers of the file.
    [[maybe_unused]] const ssize_t written = ::write(fd_.get(), whole.data(), whole.size());
}

}  // namespace pylonp11
