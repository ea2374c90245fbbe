// The four tables of byte values to cut.
#pragma once

#include "shared/records.hpp"

namespace vok {

// Nothing cut: in force unless an option chooses another table.
extern CutTable base_table;
// The control codes 00-1F, 7F and FF except TAB, LF, CR and ESC.
extern CutTable control_table;
// The stray bytes of kanji text: control codes as above, 7F-A0 and E0-FF.
extern CutTable mask_table;
// The stray bytes of UTF-8 text: the control codes but TAB, LF and CR, and
// every byte of 7F-FF, which outside a well-formed sequence is no character.
extern CutTable utf8_table;

constexpr int ESC = 0x1B;

// Marks byte value v (0..255) as cut in all four tables.
void mark_code(int v);

// Marks ESC as cut in mask_table alone, as the s and u masks do.
void mark_escape_in_mask();

}  // namespace vok
