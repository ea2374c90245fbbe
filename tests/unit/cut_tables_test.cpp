// cut_tables.cpp: the four tables at start, and the edits the options make.
#include <gtest/gtest.h>

#include "filter/cut_tables.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;

class CutTables : public InProcessTest {};

// Every entry is compared, so one set by mistake fails as surely as one missing; the base table
// starts empty.
TEST_F(CutTables, StartWithTheControlCodesAndTheStrayBytesOfEachMask) {
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(::testing::Message() << "entry " << std::hex << v);
        EXPECT_EQ(vok::base_table.entry[v], 0);
        EXPECT_EQ(vok::control_table.entry[v], in_control_set(v) ? 1 : 0);
        EXPECT_EQ(vok::mask_table.entry[v], in_mask_set(v) ? 1 : 0);
        EXPECT_EQ(vok::utf8_table.entry[v], in_utf8_set(v) ? 1 : 0);
    }
}

TEST_F(CutTables, MarkCodeSetsAllFourTablesAndTheTestResetUndoesIt) {
    // 41 is 0 at the start in all four tables, so a 1 there comes from the mark; 00 and FF are the
    // two ends of the table, and the mask holds FF already.
    vok::mark_code(0x41);
    vok::mark_code(0x00);
    vok::mark_code(0xFF);
    vok::mark_escape_in_mask();
    for (const vok::CutTable* table : {&vok::base_table, &vok::control_table, &vok::mask_table, &vok::utf8_table}) {
        EXPECT_EQ(table->entry[0x41], 1);
        EXPECT_EQ(table->entry[0x00], 1);
        EXPECT_EQ(table->entry[0xFF], 1);
    }
    // None of the codes marked above is ESC, so this 1 can come only from mark_escape_in_mask.
    EXPECT_EQ(vok::mask_table.entry[vok::ESC], 1);
    EXPECT_EQ(vok::base_table.entry[vok::ESC], 0) << "the mask's ESC is the mask's alone";
    EXPECT_EQ(vok::control_table.entry[vok::ESC], 0) << "the mask's ESC is the mask's alone";
    EXPECT_EQ(vok::base_table.entry[0x42], 0) << "a mark touches its own entry only";
    vok::mark_code(0x09);
    EXPECT_EQ(vok::utf8_table.entry[0x09], 1) << "a mark reaches an entry the table keeps at start";
    reset_state();
    EXPECT_EQ(vok::base_table.entry[0x41], 0);
    EXPECT_EQ(vok::control_table.entry[0x41], 0);
    EXPECT_EQ(vok::mask_table.entry[0x41], 0);
    EXPECT_EQ(vok::utf8_table.entry[0x41], 0);
    EXPECT_EQ(vok::utf8_table.entry[0x09], 0);
    EXPECT_EQ(vok::mask_table.entry[vok::ESC], 0);
    // FF was marked above and is also in the mask at the start, so a reset that merely cleared
    // every entry would pass the checks for 0 and fail here.
    EXPECT_EQ(vok::mask_table.entry[0xFF], 1) << "reset restores the start contents";
}

}  // namespace
