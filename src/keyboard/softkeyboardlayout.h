#pragma once

#include <vector>

namespace pylon {

enum class SoftKeyboardMode { None = 0, Keypad = 1, Full = 2 };

// Where one key sits, in grid cells: a column is a quarter of a standard
// key's width, a row is one key row.
struct SoftKeyPlace {
    int controlId;
    int column;
    int row;
    int width;  // in quarter keys
};

struct SoftKeyboardLayout {
    int columns = 0;  // in quarter keys
    int rows = 0;
    std::vector<SoftKeyPlace> keys;
};

// The keypad's 12 keys in four rows, or the full keyboard's 81 keys laid out
// as a PC keyboard (function row, digit row, three letter rows, bottom row
// with the cursor block).
SoftKeyboardLayout softKeyboardLayout(SoftKeyboardMode mode);

}  // namespace pylon
