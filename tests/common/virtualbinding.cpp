/*
 * Hands out one function-local static TokenBinding, binding it to PYLON_BIN_DIR's pylon.ini while
 * its command is not loaded.
 */
#include "virtualbinding.h"

#include "token/tokenbinding.h"

namespace pylon::test {

TokenBinding& virtualBinding() {
    static TokenBinding shared;
    // A bind that leaves the command unloaded is tried again on the next call.
    if (!shared.isCommandLoaded()) {
        shared.bind(QStringLiteral(PYLON_BIN_DIR "/pylon.ini"), QStringLiteral(PYLON_BIN_DIR));
    }
    return shared;
}

}  // namespace pylon::test
