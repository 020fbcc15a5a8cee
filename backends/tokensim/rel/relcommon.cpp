/*
 * Checks and parses reader names passed across the C interface. validReader accepts a non-null,
 * non-empty name of at most PYLON_READER_NAME_MAX bytes, and parseNameList stops at the first
 * empty entry.
 */
#include "relcommon.h"

#include <cstring>

namespace tokensim {

bool validReader(const char* reader) {
    return reader && *reader && std::strlen(reader) <= PYLON_READER_NAME_MAX;
}

QString readerName(const char* reader) {
    return QString::fromUtf8(reader);
}

std::vector<QString> parseNameList(const char* list) {
    std::vector<QString> names;
    for (const char* p = list; p && *p; p += std::strlen(p) + 1) {
        names.push_back(QString::fromUtf8(p));
    }
    return names;
}

}  // namespace tokensim
