/*
 * Builds the keypad and full-keyboard layouts as lists of key places on a grid in which one column
 * is a quarter of a standard key. addRow walks a row from left to right and adds each width to a
 * running column, so a key's column is the sum of the widths before it in that row.
 * softKeyboardLayout picks the layout for a mode.
 */
#include "softkeyboardlayout.h"

#include <initializer_list>
#include <utility>

namespace pylon {
namespace {

// Four columns per standard key let the wider keys take quarter steps, such as Caps at 5 or Enter
// at 7.
constexpr int kKey = 4;  // a standard key's width in columns

// Appends keys left to right from column 0; a control id of 0 is a gap.
void addRow(SoftKeyboardLayout& layout, int row, std::initializer_list<std::pair<int, int>> keys) {
    int column = 0;
    for (const auto& [controlId, width] : keys) {
        // An id of 0 still advances the column below, which leaves an empty gap of that width.
        if (controlId != 0) {
            layout.keys.push_back({controlId, column, row, width});
        }
        column += width;
    }
}

SoftKeyboardLayout keypad() {
    // Three standard keys wide gives 12 columns, with four rows.
    SoftKeyboardLayout layout{3 * kKey, 4, {}};
    addRow(layout, 0, {{1020, kKey}, {124, kKey}, {125, kKey}});
    addRow(layout, 1, {{126, kKey}, {1216, kKey}, {127, kKey}});
    addRow(layout, 2, {{128, kKey}, {129, kKey}, {130, kKey}});
    addRow(layout, 3, {{131, kKey}, {123, kKey}, {1062, kKey}});
    return layout;
}

SoftKeyboardLayout fullKeyboard() {
    // Fifteen standard keys give 60 columns, and each row's widths add up to that. Row 3 is 5 + 11
    // times 4 + 7 + 4 = 60, and row 5 is 5 + 4 + 5 + 30 + 4 times 4 = 60.
    SoftKeyboardLayout layout{15 * kKey, 6, {}};
    // Esc, F1-F12, Pause, Ins
    addRow(layout, 0,
           {{1020, kKey},
            {108, kKey},
            {109, kKey},
            {110, kKey},
            {111, kKey},
            {112, kKey},
            {113, kKey},
            {114, kKey},
            {115, kKey},
            {116, kKey},
            {117, kKey},
            {118, kKey},
            {119, kKey},
            {1035, kKey},
            {120, kKey}});
    // ` 1..9 0 - = Bspc Del
    addRow(layout, 1,
           {{122, kKey},
            {123, kKey},
            {124, kKey},
            {125, kKey},
            {126, kKey},
            {1216, kKey},
            {127, kKey},
            {128, kKey},
            {129, kKey},
            {130, kKey},
            {131, kKey},
            {134, kKey},
            {135, kKey},
            {1032, kKey},
            {121, kKey}});
    // Tab Q..P [ ] \ PgUp
    addRow(layout, 2,
           {{1034, kKey},
            {1094, kKey},
            {1095, kKey},
            {1096, kKey},
            {1097, kKey},
            {1098, kKey},
            {1099, kKey},
            {1100, kKey},
            {1101, kKey},
            {1102, kKey},
            {1103, kKey},
            {1104, kKey},
            {1105, kKey},
            {1047, kKey},
            {1033, kKey}});
    // Caps A..L ; ' Enter PgDn
    addRow(layout, 3,
           {{1049, 5},
            {1106, kKey},
            {1107, kKey},
            {1108, kKey},
            {1109, kKey},
            {1110, kKey},
            {1111, kKey},
            {1112, kKey},
            {1113, kKey},
            {1114, kKey},
            {1115, kKey},
            {1116, kKey},
            {1062, 7},
            {1048, kKey}});
    // Shift Z..M , . / Home up End
    addRow(layout, 4,
           {{1064, 8},
            {1117, kKey},
            {1118, kKey},
            {1119, kKey},
            {1120, kKey},
            {1121, kKey},
            {1122, kKey},
            {1123, kKey},
            {1124, kKey},
            {1125, kKey},
            {1126, kKey},
            {1063, kKey},
            {1128, kKey},
            {1078, kKey}});
    // Ctrl Wnd Alt space Menu, then left down right under the up key
    addRow(layout, 5,
           {{1079, 5},
            {1080, kKey},
            {1081, 5},
            {1082, 30},
            {1083, kKey},
            {1091, kKey},
            {1092, kKey},
            {1093, kKey}});
    return layout;
}

}  // namespace

SoftKeyboardLayout softKeyboardLayout(SoftKeyboardMode mode) {
    switch (mode) {
        case SoftKeyboardMode::Keypad:
            return keypad();
        case SoftKeyboardMode::Full:
            return fullKeyboard();
        // None yields a layout with zero columns, zero rows and no keys.
        case SoftKeyboardMode::None:
            break;
    }
    return {};
}

}  // namespace pylon
