#pragma once

#include <QByteArray>

#include <cstddef>

namespace pylonbackend {

// Copies text into a buffer of capacity bytes, NUL-terminated, cut so that no
// UTF-8 character is split; returns the bytes copied without the terminator.
std::size_t copyText(const QByteArray& text, char* buffer, std::size_t capacity);

}  // namespace pylonbackend
