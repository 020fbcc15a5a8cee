#include "relcommon.h"

#include "ini/utf8cut.h"

#include <cstring>

namespace tokensim {

bool validReader(const char* reader) {
    return reader && *reader && std::strlen(reader) <= PYLON_READER_NAME_MAX;
}

QString readerName(const char* reader) {
    return QString::fromUtf8(reader);
}

std::size_t copyText(const QByteArray& text, char* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0) {
        return 0;
    }
    const std::size_t n =
        pylon::utf8Prefix(text.constData(), static_cast<std::size_t>(text.size()), capacity - 1);
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
    return n;
}

std::vector<QString> parseNameList(const char* list) {
    std::vector<QString> names;
    for (const char* p = list; p && *p; p += std::strlen(p) + 1) {
        names.push_back(QString::fromUtf8(p));
    }
    return names;
}

}  // namespace tokensim
