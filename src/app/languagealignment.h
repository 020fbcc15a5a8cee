#pragma once

#include <cstdint>

class TokenBinding;

namespace pylon {

// Makes the language library's default item follow the system language:
// sets it to the four-digit id when it holds anything else. Returns true when
// the set call was made.
bool alignLanguage(const TokenBinding& api, uint16_t systemLanguageId);

// The language the library's texts are in now: its default item read as a
// four-digit hex id, or fallback when the item is not one.
uint16_t currentLanguageId(const TokenBinding& api, uint16_t fallback);

}  // namespace pylon
