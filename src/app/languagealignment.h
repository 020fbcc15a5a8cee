#pragma once

#include <cstdint>

class TokenBinding;

namespace pylon {

// Makes the language library's default item follow the system language:
// sets it to the four-digit id when it holds anything else. Returns true when
// the set call was made.
bool alignLanguage(const TokenBinding& api, uint16_t systemLanguageId);

}  // namespace pylon
