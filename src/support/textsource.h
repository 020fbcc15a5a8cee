#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

class TokenBinding;

namespace pylon {

// Copy buffers the windows use for looked-up texts, terminator included.
inline constexpr std::size_t kMessageTextBytes = 2048;
inline constexpr std::size_t kLongLabelBytes = 1024;
inline constexpr std::size_t kShortLabelBytes = 256;
inline constexpr std::size_t kKeptTextBytes = 128;

// Looks texts up by section and key through the command library and hands
// them out as copies cut to the caller's buffer size, so the library's
// single-use pointer never escapes.
class TextSource {
public:
    explicit TextSource(const TokenBinding& api) : api_(api) {}

    QString text(const char* section, const char* key,
                 std::size_t bufferBytes = kMessageTextBytes) const;

private:
    const TokenBinding& api_;
};

// Fills a fixed format such as "%s %s %s" or "%d %s" with pieces, in order.
// Only the format is parsed; the pieces are copied verbatim, so a "%s" inside
// a looked-up text stays literal. "%%" is a percent sign; a piece missing for
// a conversion gives nothing. The result is cut to fit bufferBytes.
QString compose(const char* fixedFormat, const QStringList& pieces,
                std::size_t bufferBytes = kMessageTextBytes);

}  // namespace pylon
