#pragma once

#include <QByteArray>

#include <cstdint>

namespace pylonbackend {

// PIN rating of QRGetPWSGrade.
//  - the empty text: 1 (the PIN page re-rates every emptied field);
//  - texts of at least minLength bytes (and at least 2) made of one repeated
//    character, or of one straight ascending or descending run ("123456",
//    "654321", "abcdef"): 0, unacceptable;
//  - otherwise the number of character classes present (lower case, upper
//    case, digits, anything else: 1-4) plus a length bonus (0 below 8 bytes,
//    1 for 8-9, 2 for 10-11, 3 from 12): 1-3 weak, 4-5 medium, 6-7 strong.
// Shorter texts are never refused, so typing a PIN is not cut short by its
// first characters.
std::uint32_t pinGrade(const QByteArray& text, int minLength);

// QRIsInputNumber: 1 for a non-empty text with an ASCII digit, else 0.
std::int32_t containsDigit(const char* text);

}  // namespace pylonbackend
