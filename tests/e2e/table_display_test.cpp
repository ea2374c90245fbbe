// The cut-table display: the grid of the table in force, and nothing opened.
#include <map>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

// Sixteen cells make one row, columns 0 to f. The space after the last cell belongs to the
// expected text, since table_text adds nothing but the line end.
const std::string zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ";
const std::string ones = "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ";
// 00-08, 0B, 0C, 0E, 0F cut; TAB, LF and CR kept.
const std::string low_controls = "1 1 1 1 1 1 1 1 1 0 0 1 1 0 1 1 ";
// 10-1F cut except ESC.
const std::string high_controls = "1 1 1 1 1 1 1 1 1 1 1 0 1 1 1 1 ";
// Column f alone: in row 7 it marks 7F, in row 15 FF.
const std::string only_f = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 ";
// Column 0 alone: in row 10 it marks A0, which closes the range 80-A0 begun by full rows 8 and 9.
const std::string only_0 = "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ";

// The whole display; rows not named are all zeros. Keys are row numbers 0..15.
std::string table_text(const std::map<int, std::string>& rows) {
    const char* const row_labels[] = {"00", "10", "20", "30", "40", "50", "60", "70",
                                      "80", "90", "a0", "b0", "c0", "d0", "e0", "f0"};
    std::string text =
        "Charater Code Table to be cut\n\n"
        "     0 1 2 3 4 5 6 7 8 9 a b c d e f\n"
        "-------------------------------------\n";
    for (int r = 0; r < 16; ++r) {
        const auto found = rows.find(r);
        // The label is made a std::string first because two C strings can't be joined with +. With
        // only_f at key 7, the row reads "70 : ", fifteen zeros and a 1.
        text += std::string(row_labels[r]) + " : " + (found == rows.end() ? zeros : found->second) + "\n";
    }
    return text + "-------------------------------------\n";
}

}  // namespace

// Scenario rows: name, words, files before, stdin, status, the whole stderr, stdout, files after

TEST(TableDisplay, ShowsTheTableInForce) {
    const std::map<int, std::string> control = {{0, low_controls}, {1, high_controls}, {7, only_f}, {15, only_f}};
    // Row 1 is full here, so ESC (1B) is marked too; the control table leaves that cell 0.
    const std::map<int, std::string> mask_with_esc = {{0, low_controls}, {1, ones},   {7, only_f}, {8, ones},
                                                      {9, ones},         {10, only_0}, {14, ones}, {15, ones}};
    // Code 41 is row 4, column 1. Row 1 keeps its 0 at column b, so ESC stays unmarked.
    const std::map<int, std::string> mask_with_41 = {
        {0, low_controls}, {1, high_controls}, {4, "0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "},
        {7, only_f},       {8, ones},          {9, ones},
        {10, only_0},      {14, ones},         {15, ones}};
    // The table is expected on stderr, with stdout empty and status 0. In the last case x41 adds
    // its mark to the control table already chosen, so rows 8 to 10 and 14 stay zero.
    const std::vector<Scenario> cases = {
        {"base table", {"/pi"}, {}, "", 0, table_text({}), "", {}},
        {"control table", {"/p_i"}, {}, "", 0, table_text(control), "", {}},
        {"mask table with ESC set by s", {"/psi"}, {}, "", 0, table_text(mask_with_esc), "", {}},
        {"mask table with a marked code and ESC left by j", {"/pjix41"}, {}, "", 0, table_text(mask_with_41), "",
         {}},
        {"a code marked after the table was chosen", {"/p/_/x41", "/i"}, {}, "", 0,
         table_text({{0, low_controls}, {1, high_controls}, {4, "0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "},
                     {7, only_f}, {15, only_f}}),
         "", {}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(TableDisplay, OpensAndCreatesNothing) {
    // The missing names must neither change the status nor appear afterwards, and "old" must still
    // hold "keep".
    const std::vector<Scenario> cases = {
        {"missing input name", {"/p", "missing"}, {}, "", 0, table_text({}), "", {}},
        {"missing input and a new output name", {"/p", "missing", "new"}, {}, "", 0, table_text({}), "", {}},
        {"an existing output name is not tested", {"/p", "in", "old"}, {{"in", "x"}, {"old", "keep"}}, "", 0,
         table_text({}), "", {{"in", "x"}, {"old", "keep"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}
