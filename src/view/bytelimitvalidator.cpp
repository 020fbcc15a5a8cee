/*
 * Accepts an edit only while its UTF-8 encoding fits the byte limit; the cursor position plays no
 * part.
 */
#include "bytelimitvalidator.h"

namespace pylon {

Utf8ByteLimitValidator::Utf8ByteLimitValidator(int maxBytes, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State Utf8ByteLimitValidator::validate(QString& input, int& /*pos*/) const {
    return input.toUtf8().size() <= maxBytes_ ? Acceptable : Invalid;
}

}  // namespace pylon
