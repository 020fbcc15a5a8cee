#pragma once

#include <QString>
#include <Qt>

#include <array>
#include <cstdint>
#include <functional>

namespace pylon {

// One entry of the on-screen keyboard's key table: the key's control id and
// the virtual-key code it types.
struct SoftKeyEntry {
    int controlId;
    uint8_t virtualKey;
};

inline constexpr int kSoftKeyCount = 81;
inline constexpr int kFirstDigitEntry = 20;  // entries 20..29 hold "0".."9"
inline constexpr int kDigitCount = 10;

inline constexpr int kEscId = 1020;
inline constexpr int kShiftId = 1064;
inline constexpr int kCtrlId = 1079;
inline constexpr int kAltId = 1081;
inline constexpr int kEnterId = 1062;

inline constexpr uint8_t kVkShift = 16;
inline constexpr uint8_t kVkControl = 17;
inline constexpr uint8_t kVkMenu = 18;  // Alt

// The table in its fixed order, with the digit entries as first built.
const std::array<SoftKeyEntry, kSoftKeyCount>& softKeyTable();

// The codes of the ten digit entries; the shuffle rewrites them and they
// keep the last arrangement for the life of the process.
using DigitCodes = std::array<uint8_t, kDigitCount>;
DigitCodes initialDigitCodes();

// Index of a control id among the table's entries, -1 when absent.
int softKeyIndex(int controlId);
// The code a key types under the given digit arrangement.
uint8_t virtualKeyOf(int controlId, const DigitCodes& digits);

// Draws a permutation of 0..9: p[0] is a draw, and each further p[k] is
// drawn again until it differs from p[0..k-1]. drawDigit returns 0..9.
using DigitDraw = std::function<int()>;
std::array<int, kDigitCount> drawDigitPermutation(const DigitDraw& drawDigit);
// Draws from the system's random source: unpredictable, and two openings in
// the same second do not repeat an arrangement.
int systemDigitDraw();
// Digit entry k takes the code that entry p[k] had.
DigitCodes permutedDigits(const DigitCodes& current, const std::array<int, kDigitCount>& p);

// What a typed key becomes for the PIN field: the key and its text under
// the latches (Shift and Caps Lock for letters; no text with Ctrl or Alt).
struct SoftKeyStroke {
    Qt::Key key = Qt::Key_unknown;
    QString text;
};
SoftKeyStroke strokeFor(uint8_t virtualKey, bool shift, bool capsLock, bool ctrlOrAlt);

// The legend a key shows. Digit keys show the digit they type, without the
// shifted symbol; the keypad calls its Enter key "OK".
QString captionFor(int controlId, const DigitCodes& digits, bool keypad);
// What a screen reader says for the key: what it types.
QString accessibleNameFor(int controlId, const DigitCodes& digits, bool keypad);

}  // namespace pylon
