#include "labelrules.h"

namespace pylon {

bool labelDialogAcceptable(const QString& label, const QString& pin, int32_t minPin,
                           int32_t maxPin) {
    const int64_t labelBytes = label.toUtf8().size();
    const int64_t pinBytes = pin.toUtf8().size();
    // 64-bit so that maxPin - 4 cannot wrap for a hostile configuration.
    const int64_t pinCeiling = int64_t{maxPin} - 4;
    return labelBytes >= 1 && labelBytes <= kLabelMaxBytes && pinBytes >= int64_t{minPin} &&
           pinBytes <= pinCeiling;
}

}  // namespace pylon
