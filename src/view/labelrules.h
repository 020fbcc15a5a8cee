#pragma once

#include <QString>

#include <cstdint>

namespace pylon {

inline constexpr int kLabelMaxBytes = 32;
inline constexpr int kPinFieldMaxBytes = 128;

// The label dialog's OK rule, on UTF-8 byte lengths with signed compares:
// 1 <= label <= 32 and minPin <= PIN <= maxPin - 4.
bool labelDialogAcceptable(const QString& label, const QString& pin, int32_t minPin,
                           int32_t maxPin);

}  // namespace pylon
