/*
 * Rates PIN strength by refusing trivial sequences and otherwise counting character classes plus a
 * length bonus; containsDigit serves the separate digit test.
 */
#include "pwsgrade.h"

#include <algorithm>

namespace pylonbackend {
namespace {

bool isRun(const QByteArray& text, int step) {
    for (qsizetype i = 1; i < text.size(); ++i) {
        // Byte values are compared as unsigned and the difference taken as int, so step -1 matches
        // descending runs.
        if (static_cast<unsigned char>(text[i]) - static_cast<unsigned char>(text[i - 1]) != step) {
            return false;
        }
    }
    return true;
}

int characterClasses(const QByteArray& text) {
    bool lower = false, upper = false, digit = false, other = false;
    for (char ch : text) {
        if (ch >= 'a' && ch <= 'z') {
            lower = true;
        } else if (ch >= 'A' && ch <= 'Z') {
            upper = true;
        } else if (ch >= '0' && ch <= '9') {
            digit = true;
        } else {
            other = true;
        }
    }
    return int{lower} + int{upper} + int{digit} + int{other};
}

int lengthBonus(qsizetype length) {
    if (length >= 12) {
        return 3;
    }
    if (length >= 10) {
        return 2;
    }
    return length >= 8 ? 1 : 0;
}

}  // namespace

std::uint32_t pinGrade(const QByteArray& text, int minLength) {
    if (text.isEmpty()) {
        return 1;
    }
    // Example with minLength 6: "123456" is an ascending run and gets 0; "12345" is too short to
    // be refused and gets 1 class plus no bonus, 1; "Abc12345" gets 3 classes plus 1, 4.
    if (text.size() >= std::max(minLength, 2) &&
        (isRun(text, 0) || isRun(text, 1) || isRun(text, -1))) {
        return 0;
    }
    return static_cast<std::uint32_t>(characterClasses(text) + lengthBonus(text.size()));
}

std::int32_t containsDigit(const char* text) {
    for (const char* p = text; p && *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            return 1;
        }
    }
    return 0;
}

}  // namespace pylonbackend
