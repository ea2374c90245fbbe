/*
 * Lays out the cut tables from inclusive byte ranges, then lets single entries be set at run time.
 * Nothing here clears an entry, so marks add up. Marks must precede run_filter_loop, which assigns
 * the byte roles from the active table as it starts.
 */
#include "filter/cut_tables.hpp"

namespace vok {

namespace {

// An inclusive run of byte values.
struct ByteRange {
    int first;
    int last;
};

// A table with the entries of the given ranges set to 1.
template <int N>
constexpr CutTable table_of(const ByteRange (&ranges)[N]) {
    CutTable table{};
    for (const ByteRange& range : ranges) {
        // An int counter lets a range end at 0xFF: v reaches 256 and the loop stops.
        for (int v = range.first; v <= range.last; ++v) table.entry[v] = 1;
    }
    return table;
}

constexpr ByteRange control_ranges[] = {
    {0x00, 0x08}, {0x0B, 0x0C}, {0x0E, 0x1A}, {0x1C, 0x1F}, {0x7F, 0x7F}, {0xFF, 0xFF}};
constexpr ByteRange mask_ranges[] = {
    {0x00, 0x08}, {0x0B, 0x0C}, {0x0E, 0x1A}, {0x1C, 0x1F}, {0x7F, 0xA0}, {0xE0, 0xFF}};
// Unlike the two lists above, 0E-1F runs through 1B, so ESC is cut here from the start.
constexpr ByteRange utf8_ranges[] = {{0x00, 0x08}, {0x0B, 0x0C}, {0x0E, 0x1F}, {0x7F, 0xFF}};

}  // namespace

CutTable base_table{};
CutTable control_table = table_of(control_ranges);
CutTable mask_table = table_of(mask_ranges);
CutTable utf8_table = table_of(utf8_ranges);

// Marking all four makes the cut hold whichever table is active.
void mark_code(int v) {
    base_table.entry[v] = 1;
    control_table.entry[v] = 1;
    mask_table.entry[v] = 1;
    utf8_table.entry[v] = 1;
}

void mark_escape_in_mask() { mask_table.entry[ESC] = 1; }

}  // namespace vok
