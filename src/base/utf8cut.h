#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace pylon {

// Length of the longest prefix of text[0, length) that is at most maxBytes
// long and does not end inside a UTF-8 sequence.
std::size_t utf8Prefix(const char* text, std::size_t length, std::size_t maxBytes);

// text as UTF-8, cut to fit a buffer of bufferBytes (terminator included).
QByteArray utf8Fit(const QString& text, std::size_t bufferBytes);
QString fitToBuffer(const QString& text, std::size_t bufferBytes);

// Copies text into a fixed buffer of bufferBytes with the same cut; the rest
// of the buffer is zeroed.
void copyToBuffer(const QString& text, char* buffer, std::size_t bufferBytes);

}  // namespace pylon
