#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace pylonbackend {

// A binary update of a token file: the leading bytes replaced, the rest kept,
// the file grown when the data is longer.
inline void overwriteLeadingBytes(QByteArray& content, const std::uint8_t* data,
                                  std::uint32_t length) {
    if (content.size() < static_cast<qsizetype>(length)) {
        content.resize(length);
    }
    if (length > 0) {
        std::memcpy(content.data(), data, length);
    }
}

}  // namespace pylonbackend
