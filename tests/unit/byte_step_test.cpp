// byte_step: counters, conversions, output and per-action lines of the byte
// step, run through the filtering loop without a kanji mode, where every byte
// goes through the step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit_support.hpp"

namespace {

using namespace vok_test;

class ByteStep : public InProcessTest {};

// In these tables: words; input; output; input side {bytes, crlf, cr, lf};
// output side {...} before clamping; cuts {code, count}; conversions {cr, lf};
// per-action lines.

TEST_F(ByteStep, CountsLineEndsOnBothSides) {
    const std::vector<LoopCase> cases = {
        {{"a", "b"}, "", "", {0, 0, 0, 0}, {0, 0, 0, 0}, {}},
        {{"a", "b"}, "A\r\nB", "A\r\nB", {4, 1, 0, 0}, {4, 1, 0, 0}, {}},
        {{"a", "b"}, "\r\rA\n\n\r", "\r\rA\n\n\r", {6, 0, 3, 2}, {6, 0, 3, 2}, {}},
        {{"a", "b"}, "\n\r", "\n\r", {2, 0, 1, 1}, {2, 0, 1, 1}, {}},
        // a cut LF: the pair counts on the input side only
        {{"/x0a", "a", "b"}, "\r\n", "\r", {2, 1, 0, 0}, {1, 0, 1, 0}, {{0x0A, 1}}},
        // a cut CR before LF: an input pair, a lone LF on the output side
        {{"/x0d", "a", "b"}, "\r\n", "\n", {2, 1, 0, 0}, {1, 0, 0, 1}, {{0x0D, 1}}},
        // a cut byte between CR and LF breaks the input pair but not the output one
        {{"/x41", "a", "b"}, "\rA\n", "\r\n", {3, 0, 1, 1}, {2, 1, 0, 0}, {{0x41, 1}}},
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, ConvertsLineEndsIntoPairs) {
    const std::vector<LoopCase> cases = {
        {{"/l", "a", "b"}, "\r\n", "\r\r\n", {2, 1, 0, 0}, {3, 2, 0, -1}, {}, {0, 1}},
        {{"/r", "a", "b"}, "\r\n", "\r\n\n", {2, 1, 0, 0}, {3, 2, -1, 0}, {}, {1, 0}},
        {{"/l", "a", "b"}, "\n", "\r\n", {1, 0, 0, 1}, {2, 1, 0, 0}, {}, {0, 1}},
        {{"/r", "a", "b"}, "\r", "\r\n", {1, 0, 1, 0}, {2, 1, 0, 0}, {}, {1, 0}},
        {{"/lr", "a", "b"}, "\r\n", "\r\n\r\n", {2, 1, 0, 0}, {4, 3, -1, -1}, {}, {1, 1}},
        // after a converted CR, prev_out is still CR, so the next LF pairs with it too
        {{"/r", "a", "b"}, "\r\r\n", "\r\n\r\n\n", {3, 1, 1, 0}, {5, 3, -1, 0}, {}, {2, 0}},
        {{"/lx0a", "a", "b"}, "A\n", "A", {2, 0, 0, 1}, {1, 0, 0, 0}, {{0x0A, 1}}},
        {{"/rx0d", "a", "b"}, "A\r", "A", {2, 0, 1, 0}, {1, 0, 0, 0}, {{0x0D, 1}}},
        // r with no lone CR has nothing to convert
        {{"/r", "a", "b"}, "A\n\n", "A\n\n", {3, 0, 0, 2}, {3, 0, 0, 2}, {}},
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, WritesNothingWithoutOutputButStillCounts) {
    const std::vector<LoopCase> cases = {
        {{"/x41", "a"}, "ABA", "", {3, 0, 0, 0}, {1, 0, 0, 0}, {{0x41, 2}}},
        {{"/l", "a"}, "\n", "", {1, 0, 0, 1}, {2, 1, 0, 0}, {}, {0, 1}},
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, CutsByTheTableInForce) {
    const std::string probe("\x00\x09\x0A\x0D\x1B\x1F\x20\x7E\x7F\x80\xA0\xA1\xDF\xE0\xFF", 15);
    const std::vector<LoopCase> cases = {
        {{"a", "b"}, probe, probe, {15, 0, 1, 1}, {15, 0, 1, 1}, {}},
        {{"/_", "a", "b"}, probe, std::string("\x09\x0A\x0D\x1B\x20\x7E\x80\xA0\xA1\xDF\xE0", 11), {15, 0, 1, 1},
         {11, 0, 1, 1}, {{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0xFF, 1}}},
        // no two neighbours of the probe are a JIS pair, so j shows the mask alone
        {{"/j", "a", "b"}, probe, std::string("\x09\x0A\x0D\x1B\x20\x7E\xA1\xDF", 8), {15, 0, 1, 1},
         {8, 0, 1, 1}, {{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0x80, 1}, {0xA0, 1}, {0xE0, 1}, {0xFF, 1}}},
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, ReportsEachActionWithLineAndOffset) {
    const std::string offset26 = std::string(26, 'a') + "\n";
    const std::vector<LoopCase> cases = {
        {{"/@x1b", "a", "b"}, "\x1B" "A", "A", {2, 0, 0, 0}, {1, 0, 0, 0}, {{0x1B, 1}}, {},
         "1 : 1Bh at 1 th line; 0 (0) th character\n"},
        // the cut LF is lone and already counted when its line is written
        {{"/@x0a", "a", "b"}, "A\n", "A", {2, 0, 0, 1}, {1, 0, 0, 0}, {{0x0A, 1}}, {},
         "1 : 0Ah at 2 th line; 1 (1) th character\n"},
        {{"/@x1b", "a", "b"}, "\x1B\n\x1B\n\x1B", "\n\n", {5, 0, 0, 2}, {2, 0, 0, 2}, {{0x1B, 3}}, {},
         "1 : 1Bh at 1 th line; 0 (0) th character\n"
         "2 : 1Bh at 2 th line; 2 (2) th character\n"
         "3 : 1Bh at 3 th line; 4 (4) th character\n"},
        // CR LF lines never advance the line figure
        {{"/@x41", "a", "b"}, "A\r\nBA\r\n", "\r\nB\r\n", {7, 2, 0, 0}, {5, 2, 0, 0}, {{0x41, 2}}, {},
         "1 : 41h at 1 th line; 0 (0) th character\n"
         "2 : 41h at 1 th line; 4 (4) th character\n"},
        {{"/@l", "a", "b"}, offset26, std::string(26, 'a') + "\r\n", {27, 0, 0, 1}, {28, 1, 0, 0}, {}, {0, 1},
         "0Ah at 26 (1A) th character : convert LF to CR/LF\n"},
        {{"/@r", "a", "b"}, "\r" + std::string(10, 'b') + "\r", "\r\n" + std::string(10, 'b') + "\r\n",
         {12, 0, 2, 0}, {14, 2, 0, 0}, {}, {2, 0},
         "0Dh at 0 (0) th character : convert CR to CR/LF\n"
         "0Dh at 11 (B) th character : convert CR to CR/LF\n"},
        // a cut and a conversion in one run, each line in its turn
        {{"/@lx41", "a", "b"}, "A\nA", "\r\n", {3, 0, 0, 1}, {2, 1, 0, 0}, {{0x41, 2}}, {0, 1},
         "1 : 41h at 1 th line; 0 (0) th character\n"
         "0Ah at 1 (1) th character : convert LF to CR/LF\n"
         "2 : 41h at 2 th line; 2 (2) th character\n"},
        {{"/lx41", "a", "b"}, "A\n", "\r\n", {2, 0, 0, 1}, {2, 1, 0, 0}, {{0x41, 1}}, {0, 1}, ""},
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

// A refused write ends the run at once with the counters as they stood.
TEST_F(ByteStep, ARefusedWriteEndsTheRun) {
    // words, input, refused output offset, output before it
    const std::vector<RefusedWriteCase> cases = {
        {{"a", "b"}, "A", 0, ""},
        {{"a", "b"}, "ABC", 2, "AB"},
        {{"/l", "a", "b"}, "\n", 0, ""},     // the CR that l puts before the LF
        {{"/l", "a", "b"}, "\n", 1, "\r"},   // the LF itself
        {{"/r", "a", "b"}, "\r", 1, "\r"},   // the LF that r puts after the CR
        {{"/@r", "a", "b"}, "\r", 1, "\r"},  // before its conversion line
        {{"/x41", "a", "b"}, "AAB\r\n", 1, "B"},
    };
    for (const RefusedWriteCase& c : cases) check_refused_write(c);
}

}  // namespace
