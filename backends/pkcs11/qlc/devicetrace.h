#pragma once

#include "base/uniquefd.h"

#include <mutex>
#include <string>

namespace pylonp11 {

// What the device library did with its readers, for whoever sets up a token
// and wonders which reader holds it: PYLON_P11_TRACE names a file that gets
// one line per module load, callback registration, arrival and removal.
// Nothing secret passes through here.
class DeviceTrace {
public:
    DeviceTrace();  // opens the file named by PYLON_P11_TRACE, if any

    void line(const std::string& text);

private:
    std::mutex mutex_;
    pylon::UniqueFd fd_;
};

}  // namespace pylonp11
