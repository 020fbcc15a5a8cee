#pragma once

class TokenBinding;

namespace pylon::test {

// The build's virtual pair as pylon.ini beside the binaries names it, bound
// once per test process and shared by every suite's world.
TokenBinding& virtualBinding();

}  // namespace pylon::test
