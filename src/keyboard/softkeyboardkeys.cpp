/*
 * Maps each on-screen key's control id to the virtual-key code it types, and turns a code into a
 * Qt keystroke, a legend and a spoken name. The digit keys do not take their codes from the fixed
 * table but from a caller-held DigitCodes array, which drawDigitPermutation and permutedDigits
 * reshuffle. virtualKeyOf is where that array overrides the table, and the caption and name
 * functions go through it. strokeFor works from the code alone: ranges for digits, letters and
 * function keys, then lookup tables for punctuation and named keys.
 */
#include "softkeyboardkeys.h"

#include <QRandomGenerator>

#include <algorithm>

namespace pylon {
namespace {

constexpr uint8_t kVkDigit0 = 48;
constexpr uint8_t kVkLetterA = 65;
constexpr uint8_t kVkLetterZ = 90;
constexpr uint8_t kVkF1 = 112;
constexpr uint8_t kVkF12 = 123;

// Order matters: softKeyIndex returns positions in this array, and virtualKeyOf reads positions
// kFirstDigitEntry to kFirstDigitEntry + 9 from DigitCodes instead of from the codes here.
constexpr std::array<SoftKeyEntry, kSoftKeyCount> kTable{{
    {1032, 8},
    {1034, 9},
    {1062, 13},
    {1064, 16},
    {1079, 17},
    {1081, 18},
    {1035, 19},
    {1049, 20},
    {1020, 27},
    {1082, 32},
    {1033, 33},
    {1048, 34},
    {1078, 35},
    {1063, 36},
    {1091, 37},
    {1128, 38},
    {1093, 39},
    {1092, 40},
    {120, 45},
    {121, 46},
    // digits "0".."9"
    {131, 48},
    {123, 49},
    {124, 50},
    {125, 51},
    {126, 52},
    {1216, 53},
    {127, 54},
    {128, 55},
    {129, 56},
    {130, 57},
    // letters A..Z
    {1106, 65},
    {1121, 66},
    {1119, 67},
    {1108, 68},
    {1096, 69},
    {1109, 70},
    {1110, 71},
    {1111, 72},
    {1101, 73},
    {1112, 74},
    {1113, 75},
    {1114, 76},
    {1123, 77},
    {1122, 78},
    {1102, 79},
    {1103, 80},
    {1094, 81},
    {1097, 82},
    {1107, 83},
    {1098, 84},
    {1100, 85},
    {1120, 86},
    {1095, 87},
    {1118, 88},
    {1099, 89},
    {1117, 90},
    {1080, 91},
    {1083, 93},
    // F1..F12
    {108, 112},
    {109, 113},
    {110, 114},
    {111, 115},
    {112, 116},
    {113, 117},
    {114, 118},
    {115, 119},
    {116, 120},
    {117, 121},
    {118, 122},
    {119, 123},
    // punctuation
    {1115, 186},
    {135, 187},
    {1124, 188},
    {1125, 190},
    {134, 189},
    {1126, 191},
    {122, 192},
    {1104, 219},
    {1047, 220},
    {1105, 221},
    {1116, 222},
}};

struct Punctuation {
    uint8_t virtualKey;
    Qt::Key key;
    char plain;
    char shifted;
};

constexpr std::array<Punctuation, 11> kPunctuation{{
    {186, Qt::Key_Semicolon, ';', ':'},
    {187, Qt::Key_Equal, '=', '+'},
    {188, Qt::Key_Comma, ',', '<'},
    {189, Qt::Key_Minus, '-', '_'},
    {190, Qt::Key_Period, '.', '>'},
    {191, Qt::Key_Slash, '/', '?'},
    {192, Qt::Key_QuoteLeft, '`', '~'},
    {219, Qt::Key_BracketLeft, '[', '{'},
    {220, Qt::Key_Backslash, '\\', '|'},
    {221, Qt::Key_BracketRight, ']', '}'},
    {222, Qt::Key_Apostrophe, '\'', '"'},
}};

// Shifted digits of the PC layout, "0" first.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

struct Legend {
    uint8_t virtualKey;
    Qt::Key key;
    const char* caption;
    const char* name;  // for screen readers, where the legend is a symbol or short
};

// strokeFor and captionFor consult this table last, so a code that falls in an earlier range or in
// the punctuation table never reaches it.
constexpr std::array<Legend, 22> kNamedKeys{{
    {8, Qt::Key_Backspace, "Bspc", "Backspace"},
    {9, Qt::Key_Tab, "Tab", "Tab"},
    {13, Qt::Key_Return, "Enter", "Enter"},
    {16, Qt::Key_Shift, "Shift", "Shift"},
    {17, Qt::Key_Control, "Ctrl", "Ctrl"},
    {18, Qt::Key_Alt, "Alt", "Alt"},
    {19, Qt::Key_Pause, "Pause", "Pause"},
    {20, Qt::Key_CapsLock, "Caps", "Caps Lock"},
    {27, Qt::Key_Escape, "Esc", "Esc"},
    {32, Qt::Key_Space, "", "Space"},
    {33, Qt::Key_PageUp, "PgUp", "Page Up"},
    {34, Qt::Key_PageDown, "PgDn", "Page Down"},
    {35, Qt::Key_End, "End", "End"},
    {36, Qt::Key_Home, "Home", "Home"},
    {37, Qt::Key_Left, "\u2190", "Left"},
    {38, Qt::Key_Up, "\u2191", "Up"},
    {39, Qt::Key_Right, "\u2192", "Right"},
    {40, Qt::Key_Down, "\u2193", "Down"},
    {45, Qt::Key_Insert, "Ins", "Insert"},
    {46, Qt::Key_Delete, "Del", "Delete"},
    {91, Qt::Key_Meta, "Wnd", "Windows"},
    {93, Qt::Key_Menu, "Menu", "Menu"},
}};

// Linear search that takes the first match; it returns nullptr when the code is not listed.
const Legend* namedKey(uint8_t virtualKey) {
    const auto it =
        std::find_if(kNamedKeys.begin(), kNamedKeys.end(),
                     [virtualKey](const Legend& l) { return l.virtualKey == virtualKey; });
    return it == kNamedKeys.end() ? nullptr : &*it;
}

const Punctuation* punctuation(uint8_t virtualKey) {
    const auto it =
        std::find_if(kPunctuation.begin(), kPunctuation.end(),
                     [virtualKey](const Punctuation& p) { return p.virtualKey == virtualKey; });
    return it == kPunctuation.end() ? nullptr : &*it;
}

}  // namespace

const std::array<SoftKeyEntry, kSoftKeyCount>& softKeyTable() {
    return kTable;
}

// Entry k starts with code kVkDigit0 + k, so before any shuffle the digit keys type 0 to 9 in
// table order.
DigitCodes initialDigitCodes() {
    DigitCodes codes{};
    for (int k = 0; k < kDigitCount; ++k) {
        codes[static_cast<std::size_t>(k)] = static_cast<uint8_t>(kVkDigit0 + k);
    }
    return codes;
}

int softKeyIndex(int controlId) {
    for (int i = 0; i < kSoftKeyCount; ++i) {
        if (kTable[static_cast<std::size_t>(i)].controlId == controlId) {
            return i;
        }
    }
    return -1;
}

// An unknown control id gives 0, which matches no range or table in strokeFor or captionFor, so it
// yields Qt::Key_unknown and no text or caption.
uint8_t virtualKeyOf(int controlId, const DigitCodes& digits) {
    const int index = softKeyIndex(controlId);
    if (index < 0) {
        return 0;
    }
    if (index >= kFirstDigitEntry && index < kFirstDigitEntry + kDigitCount) {
        return digits[static_cast<std::size_t>(index - kFirstDigitEntry)];
    }
    return kTable[static_cast<std::size_t>(index)].virtualKey;
}

// Rejection sampling: each slot redraws until the draw is not already in p[0..k-1], so every digit
// 0 to 9 appears once. For example, draws 3, 3, 7 set p[0]=3, reject the second 3, then set
// p[1]=7. The loop for a slot ends only once drawDigit yields an unused digit.
std::array<int, kDigitCount> drawDigitPermutation(const DigitDraw& drawDigit) {
    std::array<int, kDigitCount> p{};
    for (int k = 0; k < kDigitCount; ++k) {
        const auto taken = [&p, k](int digit) {
            return std::find(p.begin(), p.begin() + k, digit) != p.begin() + k;
        };
        int digit = 0;
        do {
            digit = drawDigit() % kDigitCount;
        } while (taken(digit));
        p[static_cast<std::size_t>(k)] = digit;
    }
    return p;
}

int systemDigitDraw() {
    return static_cast<int>(QRandomGenerator::system()->bounded(kDigitCount));
}

// Applies the permutation to the current arrangement, not to the initial one. With p[0]=3, digit
// slot 0 takes whatever code slot 3 held, so shuffles build on one another across openings.
DigitCodes permutedDigits(const DigitCodes& current, const std::array<int, kDigitCount>& p) {
    DigitCodes next{};
    for (std::size_t k = 0; k < next.size(); ++k) {
        next[k] = current[static_cast<std::size_t>(p[k])];
    }
    return next;
}

// Only digits, letters, punctuation and Space set a character, so function keys and the other
// named keys send a key with no text.
SoftKeyStroke strokeFor(uint8_t virtualKey, bool shift, bool capsLock, bool ctrlOrAlt) {
    SoftKeyStroke stroke;
    QChar character;
    if (virtualKey >= kVkDigit0 && virtualKey < kVkDigit0 + kDigitCount) {
        const int digit = virtualKey - kVkDigit0;
        stroke.key = static_cast<Qt::Key>(Qt::Key_0 + digit);
        character = QLatin1Char(shift ? kShiftedDigits[digit] : static_cast<char>('0' + digit));
    } else if (virtualKey >= kVkLetterA && virtualKey <= kVkLetterZ) {
        stroke.key = static_cast<Qt::Key>(Qt::Key_A + (virtualKey - kVkLetterA));
        const char upper = static_cast<char>('A' + (virtualKey - kVkLetterA));
        // Shift and Caps Lock cancel each other: the letter is upper case only when exactly one of
        // them is on, so code 66 with both set types b.
        character = QLatin1Char(shift != capsLock ? upper : static_cast<char>(upper - 'A' + 'a'));
    } else if (virtualKey >= kVkF1 && virtualKey <= kVkF12) {
        stroke.key = static_cast<Qt::Key>(Qt::Key_F1 + (virtualKey - kVkF1));
    } else if (const Punctuation* p = punctuation(virtualKey)) {
        stroke.key = p->key;
        character = QLatin1Char(shift ? p->shifted : p->plain);
    } else if (const Legend* named = namedKey(virtualKey)) {
        stroke.key = named->key;
        if (stroke.key == Qt::Key_Space) {
            character = QLatin1Char(' ');
        } else if (stroke.key == Qt::Key_Tab && shift) {
            stroke.key = Qt::Key_Backtab;  // focus moves back, as Shift+Tab does
        }
    }
    // Ctrl or Alt keeps the key but drops the text, so a latched modifier sends a bare keystroke
    // and inserts no character.
    if (!character.isNull() && !ctrlOrAlt) {
        stroke.text = QString(character);
    }
    return stroke;
}

// The legend follows the code the key types now, so a shuffled digit key shows the digit it will
// type. A punctuation key shows both of its characters, as "; :" for code 186.
QString captionFor(int controlId, const DigitCodes& digits, bool keypad) {
    const uint8_t virtualKey = virtualKeyOf(controlId, digits);
    if (virtualKey >= kVkDigit0 && virtualKey < kVkDigit0 + kDigitCount) {
        return QString(QLatin1Char(static_cast<char>('0' + (virtualKey - kVkDigit0))));
    }
    if (virtualKey >= kVkLetterA && virtualKey <= kVkLetterZ) {
        return QString(QLatin1Char(static_cast<char>(virtualKey)));
    }
    if (virtualKey >= kVkF1 && virtualKey <= kVkF12) {
        return QStringLiteral("F%1").arg(virtualKey - kVkF1 + 1);
    }
    if (const Punctuation* p = punctuation(virtualKey)) {
        return QString(QLatin1Char(p->plain)) + QLatin1Char(' ') + QLatin1Char(p->shifted);
    }
    // This check comes before the named-key lookup so that the keypad's Enter reads OK; on the
    // full keyboard Enter keeps its named caption.
    if (keypad && controlId == kEnterId) {
        return QStringLiteral("OK");
    }
    if (const Legend* named = namedKey(virtualKey)) {
        return QString::fromUtf8(named->caption);
    }
    return {};
}

// Named keys are read by their full name. The keypad's Enter is excluded, so it is read as OK, and
// every other key is read as its legend.
QString accessibleNameFor(int controlId, const DigitCodes& digits, bool keypad) {
    const Legend* named = namedKey(virtualKeyOf(controlId, digits));
    if (named && !(keypad && controlId == kEnterId)) {
        return QString::fromUtf8(named->name);
    }
    return captionFor(controlId, digits, keypad);
}

}  // namespace pylon
