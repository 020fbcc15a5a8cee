/*
 * Holds the one token-simulation world the frame suites share, and the set-up and clean-up they
 * run around each test. The world is made lazily by the first readiness check and kept in a
 * function-local static until main resets it.
 */
#include "framesuite.h"

namespace frame_suite {

std::unique_ptr<TokenSimFixture>& world() {
    static std::unique_ptr<TokenSimFixture> theWorld;
    return theWorld;
}

bool worldReady() {
    if (!world()) {
        world() = std::make_unique<TokenSimFixture>();
    }
    return FrameContext::binding().isDeviceLoaded() && FrameContext::binding().isCommandLoaded();
}

void emptyReaders() {
    // Readers stay; only their tokens are removed, so later tests need fresh reader names.
    for (const tokensim::Reader& reader : world()->store().readers()) {
        if (!reader.token.isEmpty()) {
            world()->remove(reader.name);
        }
    }
    world()->clearFaults();
    world()->unsetConfig(QStringLiteral("MsnType"));
    world()->unsetConfig(QStringLiteral("HWName"));
}

}  // namespace frame_suite
