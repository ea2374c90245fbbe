// e and d through the filtering loops: escape sequences at the bounds of each
// rule of e, with the masks and kanji modes and across the 16 KiB buffers;
// CR/LF to LF alone, after r and beside l, at the buffer boundaries, with its
// per-action lines; and the letters themselves on the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/cut_tables.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;

using vok::BUFFER_BYTES;

const LoopChoice every_loop[] = {LoopChoice::engine, LoopChoice::engine_scalar, LoopChoice::byte_loop};

// A run of the words on the input through every loop, and what it must leave.
struct Row {
    std::string name;
    std::vector<std::string> words;
    std::string input;
    std::string output;
    vok::Count cr_converted = 0;
    vok::Count cr_removed = 0;
};

// Rows of e, and of d without a cut: every byte not written is cut, unless a
// conversion wrote or kept off one.
void check_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        for (LoopChoice loop : every_loop) {
            SCOPED_TRACE(row.name + ": " + joined(row.words) + " through " + loop_name(loop));
            reset_state();
            if (!parsed(row.words)) return;
            const Outcome got = run_loop(row.input, {}, loop);
            EXPECT_EQ(got.status, -1);
            EXPECT_EQ(got.messages, "");
            EXPECT_EQ(hex_bytes(got.output), hex_bytes(row.output));
            const vok::FilterState& s = got.state;
            EXPECT_EQ(s.cr_converted, row.cr_converted);
            EXPECT_EQ(s.cr_removed, row.cr_removed);
            EXPECT_EQ(s.cut_count, static_cast<vok::Count>(row.input.size() - row.output.size()) + s.cr_converted -
                                       s.cr_removed);
            EXPECT_EQ(s.out_tally.bytes, static_cast<vok::Count>(row.output.size()));
        }
    }
}

// Rows of /e, named, on input, for output.
std::vector<Row> with_e(const std::vector<Row>& rows) {
    std::vector<Row> all = rows;
    for (Row& row : all) row.words = {"/e", "a", "b"};
    return all;
}

class CutEscapes : public InProcessTest {};

// Strings with a hexadecimal digit after an ESC are split, so that the digit
// is no part of the escape.
TEST_F(CutEscapes, ControlSequencesAtTheBoundsOfTheirRule) {
    check_rows(with_e({
        {"the lowest final byte", {}, "a\x1B[@b", "ab"},
        {"the highest final byte", {}, "a\x1B[~b", "ab"},
        {"parameters at both bounds", {}, "\x1B[0?;9m", ""},
        {"intermediates at both bounds", {}, "\x1B[1 /q", ""},
        {"colours", {}, "\x1B[1;31mred\x1B[0m", "red"},
        {"no parameter", {}, "done\x1B[K\n", "done\n"},
        {"a private mode", {}, "\x1B[?25l", ""},
        {"a parameter after an intermediate breaks it", {}, "\x1B[ 1m", "1m"},
        {"a byte above the final bytes breaks it", {}, "\x1B[1\x7F", "\x7F"},
        {"a byte below the intermediates breaks it", {}, "\x1B[1\x1F", "\x1F"},
        {"an LF breaks it and stays", {}, "\x1B[3\nx", "\nx"},
        {"a CR breaks it and stays", {}, "\x1B[3\r\nx", "\r\nx"},
        {"an ESC breaks it and begins the next", {}, "\x1B[3\x1B[mx", "x"},
        {"the end of the input breaks it", {}, "x\x1B[1;3", "x"},
        {"the end right after its [", {}, "x\x1B[", "x"},
    }));
}

TEST_F(CutEscapes, OtherSequencesAtTheBoundsOfTheirRule) {
    check_rows(with_e({
        {"the lowest final byte", {}, "\x1B" "0x", "x"},
        {"the highest final byte", {}, "\x1B~x", "x"},
        {"a character set: an intermediate and a final", {}, "\x1B(Bx", "x"},
        {"intermediates at both bounds", {}, "\x1B /Fx", "x"},
        {"keypad mode", {}, "\x1B=x", "x"},
        {"save the cursor", {}, "\x1B" "7x", "x"},
        {"reset", {}, "\x1B" "cx", "x"},
        {"DEL breaks it and meets the table", {}, "\x1B\x7F", "\x7F"},
        {"80 breaks it", {}, "\x1B\x80x", "\x80x"},
        {"a control code breaks it after an intermediate", {}, "\x1B(\x01", "\x01"},
        {"an LF breaks it after an intermediate", {}, "\x1B(\nx", "\nx"},
        {"a lone ESC at the end", {}, "x\x1B", "x"},
        {"an ESC breaks it and begins the next", {}, "\x1B\x1B(Bx", "x"},
        {"the end of the input after an intermediate", {}, "x\x1B(", "x"},
    }));
}

TEST_F(CutEscapes, ControlStringsToEachTerminatorOrTheLineEnd) {
    check_rows(with_e({
        {"OSC to BEL", {}, "\x1B]0;title\x07x", "x"},
        {"OSC to ESC \\", {}, "\x1B]8;;file:///tmp\x1B\\x", "x"},
        {"DCS", {}, "\x1BPq#0;2;0\x1B\\x", "x"},
        {"SOS", {}, "\x1BXsos\x07x", "x"},
        {"PM", {}, "\x1B^pm\x07x", "x"},
        {"APC", {}, "\x1B_apc\x07x", "x"},
        {"any byte but the terminators and line ends", {}, "\x1B]\x01\x7F\x80\xFF\x1A[\x07y", "y"},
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
    };
    std::vector<Row> rows;
    for (const Piece& p : pieces) {
        for (std::size_t before = BUFFER_BYTES - p.bytes.size(); before <= BUFFER_BYTES; ++before) {
            const std::string a(before, 'a');
            rows.push_back({"after " + std::to_string(before) + " bytes: " + hex_bytes(p.bytes), {}, a + p.bytes + "z",
                            a + p.kept + "z"});
        }
    }
    check_rows(with_e(rows));
}

TEST_F(CutEscapes, WithEachTableAndKanjiMode) {
    check_rows({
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
        // without an output the figures are those of what would be written
        loop({"/e", "a"}, "\x1B[m\r\n").gives("").in("5 1 0 0").out("2 1 0 0").cuts({{0x1B, 1}, {0x5B, 1}, {0x6D, 1}}),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

class CrlfToLf : public InProcessTest {};

TEST_F(CrlfToLf, DropsTheCrBeforeAnLfAndKeepsALoneOne) {
    const std::vector<LoopCase> cases = {
        loop({"/d", "a", "b"}, "a\r\nb").gives("a\nb").in("4 1 0 0").out("3 0 0 1").removed(1),
        loop({"/d", "a", "b"}, "a\rb").gives("a\rb").in("3 0 1 0").out("3 0 1 0"),
        loop({"/d", "a", "b"}, "\r").gives("\r").in("1 0 1 0").out("1 0 1 0"),
        // the lone CR before a pair is written: the output holds a pair
        loop({"/d", "a", "b"}, "\r\r\n").gives("\r\n").in("3 1 1 0").out("2 1 0 0").removed(1),
        loop({"/d", "a", "b"}, "\n\r\n\r").gives("\n\n\r").in("4 1 1 1").out("3 0 1 2").removed(1),
        // a byte cut between them leaves the CR right before the LF
        loop({"/d_", "a", "b"}, "\r\x01\n").gives("\n").in("3 0 1 1").out("1 0 0 1").cuts({{0x01, 1}}).removed(1),
        loop({"/de", "a", "b"}, "\r\x1B[m\n").gives("\n").in("5 0 1 1").out("1 0 0 1").cuts(
            {{0x1B, 1}, {0x5B, 1}, {0x6D, 1}}).removed(1),
        // a cut CR is not there to drop
        loop({"/dx0d", "a", "b"}, "\r\n").gives("\n").in("2 1 0 0").out("1 0 0 1").cuts({{0x0D, 1}}),
        // after r every line end is an LF: a lone CR counts for r and for d
        loop({"/rd", "a", "b"}, "a\rb\r\nc\nd\r").gives("a\nb\nc\nd\n").in("9 1 2 1").out("8 0 0 4").converted(2, 0)
            .removed(3),
        loop({"/rd", "a", "b"}, "\r\r").gives("\n\n").in("2 0 2 0").out("2 0 0 2").converted(2, 0).removed(2),
        // no output: the figures are those of what would be written
        loop({"/d", "a"}, "a\r\n").gives("").in("3 1 0 0").out("2 0 0 1").removed(1),
        // a withheld CR before a multi-byte character is written, or with r turns into an LF
        loop({"/wd", "a", "b"}, "\r\xE3\x81\x82\r\n").gives("\r\xE3\x81\x82\n").in("6 1 1 0").out("5 0 1 1").removed(1),
        loop({"/rwd", "a", "b"}, "\r\xE3\x81\x82").gives("\n\xE3\x81\x82").in("4 0 1 0").out("4 0 0 1").converted(1, 0)
            .removed(1),
        loop({"/sd", "a", "b"}, "\r\x82\xA0").gives("\r\x82\xA0").in("3 0 1 0").out("3 0 1 0"),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(CrlfToLf, ReportsEachCrItDrops) {
    const std::vector<LoopCase> cases = {
        loop({"/d@", "a", "b"}, "0123456789\r\nx\r\n")
            .gives("0123456789\nx\n")
            .in("15 2 0 0")
            .out("13 0 0 2")
            .removed(2)
            .action_lines("0Dh at 10 (A) th character : convert CR/LF to LF\n"
                          "0Dh at 13 (D) th character : convert CR/LF to LF\n"),
        // r's line, then d's
        loop({"/rd@", "a", "b"}, "a\rb")
            .gives("a\nb")
            .in("3 0 1 0")
            .out("3 0 0 1")
            .converted(1, 0)
            .removed(1)
            .action_lines("0Dh at 1 (1) th character : convert CR to CR/LF\n"
                          "0Dh at 1 (1) th character : convert CR/LF to LF\n"),
        // the LF shows that the CR is dropped, after the cut between them
        loop({"/d_@", "a", "b"}, "\r\x01\n")
            .gives("\n")
            .in("3 0 1 1")
            .out("1 0 0 1")
            .cuts({{0x01, 1}})
            .removed(1)
            .action_lines("1 : 01h at 1 th line; 1 (1) th character\n"
                          "0Dh at 0 (0) th character : convert CR/LF to LF\n"),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

// With d every CR that l would add, d would take away: the run leaves
// exactly what it leaves without l, per-action lines included.
TEST_F(CrlfToLf, LHasNoEffect) {
    const std::vector<std::string> inputs = {"a\nb\r\nc\rd", "\n\n\r\r\n", "\r", "\x1B[m\n"};
    const std::vector<std::vector<std::string>> pairs[] = {
        {{"/ld", "a", "b"}, {"/d", "a", "b"}},
        {{"/rld@", "a", "b"}, {"/rd@", "a", "b"}},
        {{"/lde@", "a"}, {"/de@", "a"}},
    };
    for (const auto& pair : pairs) {
        for (const std::string& input : inputs) {
            SCOPED_TRACE(joined(pair[0]) + " on " + hex_bytes(input));
            reset_state();
            if (!parsed(pair[0])) return;
            const Outcome with_l = run_loop(input);
            reset_state();
            if (!parsed(pair[1])) return;
            const Outcome without_l = run_loop(input);
            EXPECT_EQ(differences(with_l, without_l), "");
        }
    }
}

// CR and LF on either side of the boundary of the reads and of the output
// buffer, which the output reaches at the same place here.
TEST_F(CrlfToLf, LineEndsAcrossThe16KiBBuffer) {
    struct Ending {
        std::vector<std::string> words;
        std::string bytes, written;
        vok::Count cr_converted, cr_removed;
    };
    // words, bytes, what is written of them, CRs converted by r, CRs dropped
    const std::vector<Ending> endings = {
        {{"/d", "a", "b"}, "\r\nz", "\nz", 0, 1},   {{"/d", "a", "b"}, "\rz", "\rz", 0, 0},
        {{"/d", "a", "b"}, "\r", "\r", 0, 0},       {{"/d", "a", "b"}, "\r\r\n", "\r\n", 0, 1},
        {{"/rd", "a", "b"}, "\rz", "\nz", 1, 1},    {{"/rd", "a", "b"}, "\r\n\r", "\n\n", 1, 2},
    };
    std::vector<Row> rows;
    for (const Ending& e : endings) {
        for (std::size_t before = BUFFER_BYTES - 2; before <= BUFFER_BYTES + 1; ++before) {
            const std::string a(before, 'a');
            rows.push_back({"after " + std::to_string(before) + " bytes: " + hex_bytes(e.bytes), e.words, a + e.bytes,
                            a + e.written, e.cr_converted, e.cr_removed});
        }
    }
    check_rows(rows);
}

class EscapeAndCrlfLetters : public InProcessTest {};

TEST_F(EscapeAndCrlfLetters, EMarksEscInEveryTable) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"/e", "a"}, {"/je", "a"}, {"/ej", "a"}, {"/_e", "a"}, {"/we", "a"}, {"/e", "/w", "a"}}) {
        SCOPED_TRACE(joined(words));
        reset_state();
        if (!parsed(words)) continue;
        EXPECT_TRUE(vok::run_options.cut_escapes);
        for (const vok::CutTable* table : {&vok::base_table, &vok::control_table, &vok::mask_table, &vok::utf8_table}) {
            EXPECT_EQ(table->entry[vok::ESC], 1);
        }
    }
}

// e and d are hexadecimal digits, so after an x they are part of the number.
TEST_F(EscapeAndCrlfLetters, AfterAnXTheyAreDigits) {
    reset_state();
    if (!parsed({"/xd", "a"})) return;
    EXPECT_FALSE(vok::run_options.convert_crlf);
    EXPECT_EQ(vok::base_table.entry[vok::CR], 1);
    reset_state();
    if (!parsed({"/x1b/de", "a"})) return;
    EXPECT_TRUE(vok::run_options.convert_crlf);
    EXPECT_TRUE(vok::run_options.cut_escapes);
    reset_state();
    CapturedStderr messages;
    int status = -1;
    try {
        parse({"/x1be", "a"});
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(messages.text(), "undefined option : x1be\n");
}

}  // namespace
