// escape_sequence: the grammar of e through the filtering loops, the
// sequences at the bounds of each of its rules, with the masks and kanji
// modes and across the 16 KiB buffers, and the lines and counts of their
// cut bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit_support.hpp"

namespace {

using namespace vok_test;
using namespace std::string_literals;

using vok::BUFFER_BYTES;

// Rows of /e, named, on input, for output.
std::vector<EveryLoopRow> with_e(const std::vector<EveryLoopRow>& rows) {
    std::vector<EveryLoopRow> all = rows;
    for (EveryLoopRow& row : all) row.words = {"/e", "a", "b"};
    return all;
}

class CutEscapes : public InProcessTest {};

// Strings with a hexadecimal digit after an ESC are split, so that the digit
// is no part of the escape.
TEST_F(CutEscapes, ControlSequencesAtTheBoundsOfTheirRule) {
    check_every_loop(with_e({
        {"the lowest final byte", {}, "a\x1B[@b", "ab"},
        {"the highest final byte", {}, "a\x1B[~b", "ab"},
        {"parameters at both bounds", {}, "\x1B[0?;9m", ""},
        {"intermediates at both bounds", {}, "\x1B[1 /q", ""},
        {"colours", {}, "\x1B[1;31mred\x1B[0m", "red"},
        {"no parameter", {}, "done\x1B[K\n", "done\n"},
        {"a private mode", {}, "\x1B[?25l", ""},
        {"a parameter after an intermediate breaks it", {}, "\x1B[ 1m", "1m"},
        {"a byte above the final bytes breaks it", {}, "\x1B[1\x80", "\x80"},
        {"a byte below the intermediates breaks it", {}, "\x1B[1\x1F", "\x1F"},
        {"an LF breaks it and stays", {}, "\x1B[3\nx", "\nx"},
        {"a CR breaks it and stays", {}, "\x1B[3\r\nx", "\r\nx"},
        {"an ESC breaks it and begins the next", {}, "\x1B[3\x1B[mx", "x"},
        {"the end of the input breaks it", {}, "x\x1B[1;3", "x"},
        {"the end right after its [", {}, "x\x1B[", "x"},
    }));
}

TEST_F(CutEscapes, OtherSequencesAtTheBoundsOfTheirRule) {
    check_every_loop(with_e({
        {"the lowest final byte", {}, "\x1B" "0x", "x"},
        {"the highest final byte", {}, "\x1B~x", "x"},
        {"a character set: an intermediate and a final", {}, "\x1B(Bx", "x"},
        {"intermediates at both bounds", {}, "\x1B /Fx", "x"},
        {"keypad mode", {}, "\x1B=x", "x"},
        {"save the cursor", {}, "\x1B" "7x", "x"},
        {"reset", {}, "\x1B" "cx", "x"},
        {"80 after an intermediate breaks it", {}, "\x1B(\x80", "\x80"},
        {"80 breaks it", {}, "\x1B\x80x", "\x80x"},
        {"a control code breaks it after an intermediate", {}, "\x1B(\x01", "\x01"},
        {"an LF breaks it after an intermediate", {}, "\x1B(\nx", "\nx"},
        {"a lone ESC at the end", {}, "x\x1B", "x"},
        {"an ESC breaks it and begins the next", {}, "\x1B\x1B(Bx", "x"},
        {"the end of the input after an intermediate", {}, "x\x1B(", "x"},
    }));
}

// NUL and DEL, wherever they stand in a sequence that is not a string, are
// cut with it and the sequence goes on; the byte after a final byte is no
// part of the sequence, a NUL or a DEL no more than any other.
TEST_F(CutEscapes, NulAndDelInsideASequenceAreCutWithIt) {
    check_every_loop(with_e({
        {"NUL right after the ESC of a CSI", {}, "\x1B\x00[1mx"s, "x"},
        {"DEL right after the ESC of a character set", {}, "\x1B\x7F(Bx", "x"},
        {"NUL and DEL after the ESC, then a final byte", {}, "\x1B\x00\x7F\x00" "7x"s, "x"},
        {"NUL right after the [", {}, "\x1B[\x00" "1;31mx"s, "x"},
        {"DEL among the parameters", {}, "\x1B[1;\x7F" "31mx", "x"},
        {"NUL before the final byte", {}, "\x1B[1\x00mx"s, "x"},
        {"DEL between parameters and intermediates", {}, "\x1B[1\x7F q", ""},
        {"NUL among the intermediates of a CSI", {}, "\x1B[1 \x00!qx"s, "x"},
        {"DEL in the intermediates of an escape", {}, "\x1B(\x7F" "Bx", "x"},
        {"a parameter after an intermediate still breaks it", {}, "\x1B[ \x00" "1m"s, "1m"},
        {"fill then a byte that breaks it", {}, "\x1B[1\x00\x7F\nx"s, "\nx"},
        {"fill at the end of the input", {}, "x\x1B[1\x00\x7F"s, "x"},
        {"a lone ESC and DEL at the end", {}, "x\x1B\x7F", "x"},
        {"a NUL after the final byte meets the table", {}, "\x1B[m\x00"s, "\x00"s},
        {"a DEL after an escape's final byte meets the table", {}, "\x1B" "7\x7F", "\x7F"},
        {"the terminator with a NUL in it is a sequence of its own", {}, "\x1B]t\x1B\x00\\x"s, "x"},
    }));
}

// CAN and SUB end a sequence of any kind, a control string too; the byte
// itself takes the normal step.
TEST_F(CutEscapes, CanAndSubEndAnySequence) {
    check_every_loop(with_e({
        {"CAN in an OSC: the rest of the line stays", {}, "\x1B]0;ti\x18tle\x07x", "\x18tle\x07x"},
        {"SUB in a DCS: its terminator is a sequence of its own", {}, "\x1BPq\x1Arest\x1B\\x", "\x1Arestx"},
        {"CAN right after the ]", {}, "\x1B]\x18x", "\x18x"},
        {"SUB ends an APC", {}, "\x1B_apc\x1A", "\x1A"},
        {"CAN ends a CSI", {}, "\x1B[1\x18m", "\x18m"},
        {"SUB ends a CSI after fill", {}, "\x1B[1\x00\x1Am"s, "\x1Am"},
        {"CAN right after an ESC", {}, "\x1B\x18x", "\x18x"},
        {"SUB ends an escape after an intermediate", {}, "\x1B(\x1A" "B", "\x1A" "B"},
        {"the next ESC after a CAN begins a sequence", {}, "\x1B]t\x18\x1B[mx", "\x18x"},
    }));
}

TEST_F(CutEscapes, ControlStringsToEachTerminatorOrTheLineEnd) {
    check_every_loop(with_e({
        {"OSC to BEL", {}, "\x1B]0;title\x07x", "x"},
        {"OSC to ESC \\", {}, "\x1B]8;;file:///tmp\x1B\\x", "x"},
        {"DCS", {}, "\x1BPq#0;2;0\x1B\\x", "x"},
        {"SOS", {}, "\x1BXsos\x07x", "x"},
        {"PM", {}, "\x1B^pm\x07x", "x"},
        {"APC", {}, "\x1B_apc\x07x", "x"},
        {"any byte but the terminators, line ends, CAN and SUB", {}, "\x1B]\x00\x01\x17\x19\x7F\x80\xFF[\x07y"s,
         "y"},
        {"a CR ends it before it, the line end kept", {}, "\x1B]lost\r\nnext", "\r\nnext"},
        {"an LF ends it before it", {}, "\x1B]lost\nnext", "\nnext"},
        {"another ESC ends it and begins the next sequence", {}, "\x1B]title\x1B[1mbold", "bold"},
        {"an ESC that begins nothing ends it", {}, "\x1B]t\x1B\x80", "\x80"},
        {"the end of the input ends it", {}, "x\x1B]unended", "x"},
        {"the end right after an ESC in it", {}, "x\x1B]t\x1B", "x"},
        {"BEL outside a string is kept", {}, "\x07\x1B]\x07\x07", "\x07\x07"},
    }));
}

// The reads of the program's buffer end at every place of a sequence, and
// right after it.
TEST_F(CutEscapes, SequencesAcrossThe16KiBBuffer) {
    struct Piece {
        std::string bytes, kept;
    };
    // bytes, what is kept of them
    const std::vector<Piece> pieces = {
        {"\x1B[1;31m", ""},  {"\x1B]0;t\x1B\\", ""}, {"\x1B(B", ""},
        {"\x1B[3\n", "\n"}, {"\x1B]t\r\n", "\r\n"},
        // the fill, CAN or SUB right after the refill, or right before it
        {"\x1B[1\x00;3\x7Fm"s, ""}, {"\x1B\x7F\x00(B"s, ""}, {"\x1B(\x00" "B"s, ""},
        {"\x1B]0;t\x18", "\x18"}, {"\x1BPq\x1A", "\x1A"}, {"\x1B[2\x18", "\x18"},
    };
    std::vector<EveryLoopRow> rows;
    for (const Piece& p : pieces) {
        for (std::size_t before = BUFFER_BYTES - p.bytes.size(); before <= BUFFER_BYTES; ++before) {
            const std::string a(before, 'a');
            rows.push_back({"after " + std::to_string(before) + " bytes: " + hex_bytes(p.bytes), {}, a + p.bytes + "z",
                            a + p.kept + "z"});
        }
    }
    check_every_loop(with_e(rows));
}

TEST_F(CutEscapes, WithEachTableAndKanjiMode) {
    check_every_loop({
        {"x1b cuts the ESC alone", {"/x1b", "a", "b"}, "\x1B[1m", "[1m"},
        {"the control table cuts the rest", {"/_e", "a", "b"}, "\x1B[1m\x07" "bell", "bell"},
        {"BEL ends a string before the control table sees the next", {"/e_", "a", "b"}, "\x1B]t\x07\x07", ""},
        {"JIS: shift sequences are cut, pairs pass", {"/je", "a", "b"}, "\x1B$B$\"$$\x1B(BAB\r\n", "$\"$$AB\r\n"},
        {"JIS, e first", {"/ej", "a", "b"}, "\x1B[1mAB", "AB"},
        {"Shift JIS pairs around a sequence", {"/se", "a", "b"}, "\x82\xA0\x1B[0m\x93\xFA", "\x82\xA0\x93\xFA"},
        {"Shift JIS: a pair breaks an ESC", {"/se", "a", "b"}, "\x1B\x82\xA0", "\x82\xA0"},
        {"Shift JIS: a lead without its trail", {"/se", "a", "b"}, "\x82\x1B[m", ""},
        {"EUC pairs around a sequence", {"/ue", "a", "b"}, "\xA4\xA2\x1B[m\xA4\xA4", "\xA4\xA2\xA4\xA4"},
        {"EUC: a pair breaks an ESC", {"/ue", "a", "b"}, "\x1B\xA4\xA2", "\xA4\xA2"},
        {"UTF-8: the characters of a string are cut with it", {"/we", "a", "b"},
         "\xE3\x81\x82\x1B]0;\xE6\x97\xA5\x07\xC3\xA9", "\xE3\x81\x82\xC3\xA9"},
        {"UTF-8: a sequence cut short before an ESC", {"/we", "a", "b"}, "\xE3\x81\x1B[mx", "x"},
        {"UTF-8: a character breaks an ESC", {"/we", "a", "b"}, "\x1B\xC3\xA9", "\xC3\xA9"},
        // the table in force decides the CAN or SUB that ends a sequence
        {"the control table cuts a CAN that ends a string", {"/_e", "a", "b"}, "\x1B]t\x18tail\x07", "tail"},
        {"the control table cuts a SUB that ends a CSI", {"/_e", "a", "b"}, "\x1B[1\x1Am", "m"},
        {"UTF-8: a character after a CAN passes", {"/we", "a", "b"}, "\x1B]t\x18\xE6\x97\xA5", "\xE6\x97\xA5"},
        {"UTF-8: DEL and NUL in a CSI", {"/we", "a", "b"}, "\x1B[\x7F" "1\x00m\xC3\xA9"s, "\xC3\xA9"},
        {"JIS: a NUL in a shift sequence, then a pair", {"/je", "a", "b"}, "\x1B$\x00" "B$\"$$"s, "$\"$$"},
        {"Shift JIS: a DEL in a CSI, then a pair", {"/se", "a", "b"}, "\x1B[\x7Fm\x82\xA0", "\x82\xA0"},
    });
}

TEST_F(CutEscapes, EachByteOfASequenceIsACutByte) {
    const std::vector<LoopCase> cases = {
        loop({"/e@", "a", "b"}, "a\x1B[1mb\n\x1B(B")
            .gives("ab\n")
            .in("10 0 0 1")
            .out("3 0 0 1")
            .cuts({{0x1B, 2}, {0x5B, 1}, {0x31, 1}, {0x6D, 1}, {0x28, 1}, {0x42, 1}})
            .action_lines("1 : 1Bh at 1 th line; 1 (1) th character\n"
                          "2 : 5Bh at 1 th line; 2 (2) th character\n"
                          "3 : 31h at 1 th line; 3 (3) th character\n"
                          "4 : 6Dh at 1 th line; 4 (4) th character\n"
                          "5 : 1Bh at 2 th line; 7 (7) th character\n"
                          "6 : 28h at 2 th line; 8 (8) th character\n"
                          "7 : 42h at 2 th line; 9 (9) th character\n"),
        // the final A belongs to the sequence, the next one meets the table
        loop({"/ex41", "a", "b"}, "\x1B[1AA").gives("").in("5 0 0 0").out("0 0 0 0").cuts(
            {{0x1B, 1}, {0x5B, 1}, {0x31, 1}, {0x41, 2}}),
        // NUL and DEL go with the sequence: a line each, counted by value
        loop({"/e@", "a", "b"}, "a\x1B[\x00" "1\x7Fmb"s)
            .gives("ab")
            .in("8 0 0 0")
            .out("2 0 0 0")
            .cuts({{0x1B, 1}, {0x5B, 1}, {0x00, 1}, {0x31, 1}, {0x7F, 1}, {0x6D, 1}})
            .action_lines("1 : 1Bh at 1 th line; 1 (1) th character\n"
                          "2 : 5Bh at 1 th line; 2 (2) th character\n"
                          "3 : 00h at 1 th line; 3 (3) th character\n"
                          "4 : 31h at 1 th line; 4 (4) th character\n"
                          "5 : 7Fh at 1 th line; 5 (5) th character\n"
                          "6 : 6Dh at 1 th line; 6 (6) th character\n"),
        // the CAN ends the string and is kept, so the text after it is not cut
        loop({"/e@", "a", "b"}, "\x1B]t\x18x\n").gives("\x18x\n").in("6 0 0 1").out("3 0 0 1").cuts(
            {{0x1B, 1}, {0x5D, 1}, {0x74, 1}})
            .action_lines("1 : 1Bh at 1 th line; 0 (0) th character\n"
                          "2 : 5Dh at 1 th line; 1 (1) th character\n"
                          "3 : 74h at 1 th line; 2 (2) th character\n"),
        // with the control table the SUB is cut as any byte of that table, its line last
        loop({"/_e@", "a", "b"}, "\x1B]t\x1Ax").gives("x").in("5 0 0 0").out("1 0 0 0").cuts(
            {{0x1B, 1}, {0x5D, 1}, {0x74, 1}, {0x1A, 1}})
            .action_lines("1 : 1Bh at 1 th line; 0 (0) th character\n"
                          "2 : 5Dh at 1 th line; 1 (1) th character\n"
                          "3 : 74h at 1 th line; 2 (2) th character\n"
                          "4 : 1Ah at 1 th line; 3 (3) th character\n"),
        // without an output the figures are those of what would be written
        loop({"/e", "a"}, "\x1B[m\r\n").gives("").in("5 1 0 0").out("2 1 0 0").cuts({{0x1B, 1}, {0x5B, 1}, {0x6D, 1}}),
    };
    for (const LoopCase& c : cases) {
        for (LoopChoice loop : every_loop) check_loop_case(c, loop);
    }
}

}  // namespace
