/*
 * Cuts UTF-8 text to fit C buffers without splitting a character. utf8Prefix finds the cut,
 * utf8Fit leaves one byte for the terminator, and the other two functions return or copy that
 * result.
 */
#include "utf8cut.h"

#include <algorithm>
#include <cstring>

namespace pylon {

std::size_t utf8Prefix(const char* text, std::size_t length, std::size_t maxBytes) {
    if (length <= maxBytes) {
        return length;
    }
    std::size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        // text[cut] is the first byte left out. For "ab\xC3\xA9" with maxBytes 3, text[3] is a
        // continuation byte, so cut becomes 2; text[2] starts a character, and the result is "ab".
        --cut;
    }
    return cut;
}

QByteArray utf8Fit(const QString& text, std::size_t bufferBytes) {
    const QByteArray bytes = text.toUtf8();
    if (bufferBytes == 0) {
        return {};
    }
    return bytes.left(static_cast<qsizetype>(
        utf8Prefix(bytes.constData(), static_cast<std::size_t>(bytes.size()), bufferBytes - 1)));
}

QString fitToBuffer(const QString& text, std::size_t bufferBytes) {
    return QString::fromUtf8(utf8Fit(text, bufferBytes));
}

void copyToBuffer(const QString& text, char* buffer, std::size_t bufferBytes) {
    if (!buffer || bufferBytes == 0) {
        return;
    }
    std::memset(buffer, 0, bufferBytes);
    const QByteArray bytes = utf8Fit(text, bufferBytes);
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace pylon
