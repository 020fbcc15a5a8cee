/*
 * Copies UTF-8 text into caller buffers, cut on a character boundary.
 */
#include "textcopy.h"

#include "base/utf8cut.h"

#include <cstring>

namespace pylonbackend {

std::size_t copyText(const QByteArray& text, char* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0) {
        return 0;
    }
    // capacity - 1 leaves room for the terminator written below.
    const std::size_t n =
        pylon::utf8Prefix(text.constData(), static_cast<std::size_t>(text.size()), capacity - 1);
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace pylonbackend
