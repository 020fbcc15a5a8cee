// This backend's side of the shared configuration and language entry points:
// the values of pylon-p11.ini and the user's own changes.

#include "backendconfig.h"
#include "configaccess.h"

namespace pylonbackend {

std::uint32_t runConfigEntry(const char*, std::uint32_t onError, const ConfigWork& work) noexcept {
    try {
        pylonp11::BackendConfig config;
        return work(config);
    } catch (...) {
        return onError;
    }
}

bool runQuietEntry(const char*, const ConfigWork& work) noexcept {
    try {
        pylonp11::BackendConfig config;
        work(config);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace pylonbackend
