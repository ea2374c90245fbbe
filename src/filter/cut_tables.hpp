// The three tables of byte values to cut.
#pragma once

#include <cstdint>

namespace vok {

// 256 flags indexed by byte value; 1 = cut, 0 = keep.
struct CutTable {
    std::uint16_t entry[256];
};

// Nothing cut: in force unless an option chooses another table.
extern CutTable base_table;
// The control codes 00-1F, 7F and FF except TAB, LF, CR and ESC.
extern CutTable control_table;
// The stray bytes of kanji text: control codes as above, 7F-A0 and E0-FF.
extern CutTable mask_table;

constexpr int ESC = 0x1B;

// Marks byte value v (0..255) as cut in all three tables.
void mark_code(int v);

// Marks ESC as cut in mask_table alone, as the s and u masks do.
void mark_escape_in_mask();

// Puts all three tables back to their contents at start.
void reset_cut_tables();

}  // namespace vok
