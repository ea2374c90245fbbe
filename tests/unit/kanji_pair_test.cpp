// Kanji pairs through the real filtering loop, for each of the three encodings.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;

struct PairCase {
    std::vector<std::string> words;
    std::string input;
    std::string output;
    vok::LineTally in, out;
    std::map<int, vok::Count> cuts;  // code_counts; cut_count is their sum
    int prev_in, prev_out;
    std::string action_lines = "";  // what @ writes
};

// Runs the loop over the input with the options of the words, and holds
// output, counters and per-action lines against the case.
void check_loop(const PairCase& c) {
    SCOPED_TRACE(joined(c.words) + " on " + hex_bytes(c.input));
    reset_state();
    if (!parsed(c.words)) return;
    MemoryInput in(c.input);
    MemoryOutput out;
    vok::input_stream = in.stream();
    vok::output_stream = out.stream();
    const std::string err = captured_stderr(vok::run_filter_loop);
    const vok::FilterState& s = vok::filter_state;
    EXPECT_EQ(hex_bytes(out.bytes()), hex_bytes(c.output)) << "output bytes";
    expect_tally(s.in_tally, c.in, "in");
    expect_tally(s.out_tally, c.out, "out");
    expect_code_counts(c.cuts);
    vok::Count cut_sum = 0;
    for (const auto& cut : c.cuts) cut_sum += cut.second;
    EXPECT_EQ(s.cut_count, cut_sum) << "cut_count";
    EXPECT_EQ(s.prev_in, c.prev_in) << "prev_in";
    EXPECT_EQ(s.prev_out, c.prev_out) << "prev_out";
    EXPECT_EQ(s.cr_converted + s.lf_converted, 0) << "no conversion asked";
    EXPECT_EQ(err, c.action_lines) << "per-action lines";
    vok::input_stream = stdin;
    vok::output_stream = stdout;
}

class Kanji : public InProcessTest {};

TEST_F(Kanji, NoModeNeverPairs) {
    const std::vector<PairCase> cases = {
        {{"/x41", "a", "b"}, "AA", "", {2, 0, 0, 0}, {0, 0, 0, 0}, {{0x41, 2}}, 0x41, 0},
        {{"/_", "a", "b"}, "\x82\xA0", "\x82\xA0", {2, 0, 0, 0}, {2, 0, 0, 0}, {}, 0xA0, 0xA0},
    };
    for (const PairCase& c : cases) check_loop(c);
}

TEST_F(Kanji, JisPairsAnyTwoBytesOf21To7E) {
    const std::vector<PairCase> cases = {
        // the 41 begins a pair and is never tested
        {{"/j", "/x41", "a", "b"}, "AB\n", "AB\n", {3, 0, 0, 1}, {3, 0, 0, 1}, {}, 0x0A, 0x0A},
        {{"/j", "/x41", "a", "b"}, "A\n", "\n", {2, 0, 0, 1}, {1, 0, 0, 1}, {{0x41, 1}}, 0x0A, 0x0A},
        // greedy: 41 42 pair, the 43 at the end goes alone (the other way round would cut 41)
        {{"/j", "/x41", "/x43", "a", "b"}, "ABC", "AB", {3, 0, 0, 0}, {2, 0, 0, 0}, {{0x43, 1}}, 0x43, 0},
        {{"/j", "a", "b"}, "A\x80" "B", "AB", {3, 0, 0, 0}, {2, 0, 0, 0}, {{0x80, 1}}, 0x42, 0x42},
        // the pair leaves prev_in and prev_out at CR, so the LF completes CR/LF on both sides
        {{"/j", "a", "b"}, "\rAB\n", "\rAB\n", {4, 1, 0, 0}, {4, 1, 0, 0}, {}, 0x0A, 0x0A},
        {{"/j", "a", "b"}, "\rAB", "\rAB", {3, 0, 1, 0}, {3, 0, 1, 0}, {}, 0x0D, 0x0D},
        // ESC has no class: j keeps it, a marked 1B or an earlier u cuts it
        {{"/j", "a", "b"}, "\x1B$B\n", "\x1B$B\n", {4, 0, 0, 1}, {4, 0, 0, 1}, {}, 0x0A, 0x0A},
        {{"/j/x1b", "a", "b"}, "\x1B$B\n", "$B\n", {4, 0, 0, 1}, {3, 0, 0, 1}, {{0x1B, 1}}, 0x0A, 0x0A},
        {{"/u/j", "a", "b"}, "\x1B$B", "$B", {3, 0, 0, 0}, {2, 0, 0, 0}, {{0x1B, 1}}, 0x1B, 0},
    };
    for (const PairCase& c : cases) check_loop(c);
}

TEST_F(Kanji, ShiftJisPairsALeadWithATrail) {
    const std::vector<PairCase> cases = {
        {{"/s", "a", "b"}, "\x82\xA0", "\x82\xA0", {2, 0, 0, 0}, {2, 0, 0, 0}, {}, 0, 0},
        {{"/s", "a", "b"}, "\x82" "A", "\x82" "A", {2, 0, 0, 0}, {2, 0, 0, 0}, {}, 0, 0},
        // the lead byte at the very end is tested alone
        {{"/s", "a", "b"}, "\x82", "", {1, 0, 0, 0}, {0, 0, 0, 0}, {{0x82, 1}}, 0x82, 0},
        {{"/s", "a", "b"}, "\x82\xA0\x82", "\x82\xA0", {3, 0, 0, 0}, {2, 0, 0, 0}, {{0x82, 1}}, 0x82, 0},
        // greedy: 81 81 pair, then 41 alone; pairing 81 41 instead would cut the first 81
        {{"/s", "a", "b"}, "\x81\x81" "A", "\x81\x81" "A", {3, 0, 0, 0}, {3, 0, 0, 0}, {}, 0x41, 0x41},
        {{"/s", "a", "b"}, "\x82\x7F", "", {2, 0, 0, 0}, {0, 0, 0, 0}, {{0x82, 1}, {0x7F, 1}}, 0x7F, 0},
        // half-width katakana are no lead bytes and pass singly
        {{"/s", "a", "b"}, "\xB1\xB2\n", "\xB1\xB2\n", {3, 0, 0, 1}, {3, 0, 0, 1}, {}, 0x0A, 0x0A},
        {{"/s", "a", "b"}, "\r\x82\xA0\n", "\r\x82\xA0\n", {4, 1, 0, 0}, {4, 1, 0, 0}, {}, 0x0A, 0x0A},
        // a lead byte that is cut does become prev_in: the input pair breaks, the output one holds
        {{"/s", "a", "b"}, "\r\x82\n", "\r\n", {3, 0, 1, 1}, {2, 1, 0, 0}, {{0x82, 1}}, 0x0A, 0x0A},
        {{"/s", "a", "b"}, "\x1B" "A", "A", {2, 0, 0, 0}, {1, 0, 0, 0}, {{0x1B, 1}}, 0x41, 0x41},
        {{"/s", "a", "b"}, "\x82\xA0\x82\r\n", "\x82\xA0\r\n", {5, 1, 0, 0}, {4, 1, 0, 0}, {{0x82, 1}}, 0x0A,
         0x0A},
        // with _ the lone 82 meets control_table and is kept, while pairs still pass
        {{"/s_", "a", "b"}, "\x82\xA0\x82\r\n", "\x82\xA0\x82\r\n", {5, 1, 0, 0}, {5, 1, 0, 0}, {}, 0x0A, 0x0A},
        // a pair is never reported and moves the offset of the next cut by two
        {{"/s@", "a", "b"}, "\x82\xA0\x1B", "\x82\xA0", {3, 0, 0, 0}, {2, 0, 0, 0}, {{0x1B, 1}}, 0x1B, 0,
         "1 : 1Bh at 1 th line; 2 (2) th character\n"},
    };
    for (const PairCase& c : cases) check_loop(c);
}

TEST_F(Kanji, EucPairsTwoBytesOfA1ToFEOr8EFirst) {
    const std::vector<PairCase> cases = {
        {{"/u", "a", "b"}, "\xA4\xA2", "\xA4\xA2", {2, 0, 0, 0}, {2, 0, 0, 0}, {}, 0, 0},
        // half-width katakana: 8E then A1..FE
        {{"/u", "a", "b"}, "\x8E\xB1", "\x8E\xB1", {2, 0, 0, 0}, {2, 0, 0, 0}, {}, 0, 0},
        {{"/u", "a", "b"}, "\x8E" "A", "A", {2, 0, 0, 0}, {1, 0, 0, 0}, {{0x8E, 1}}, 0x41, 0x41},
        {{"/u", "a", "b"}, "\xA1" "A", "\xA1" "A", {2, 0, 0, 0}, {2, 0, 0, 0}, {}, 0x41, 0x41},
        {{"/u", "a", "b"}, "\xB1", "\xB1", {1, 0, 0, 0}, {1, 0, 0, 0}, {}, 0xB1, 0xB1},
        {{"/u", "a", "b"}, "\xE0", "", {1, 0, 0, 0}, {0, 0, 0, 0}, {{0xE0, 1}}, 0xE0, 0},
        {{"/u", "a", "b"}, "\x8E", "", {1, 0, 0, 0}, {0, 0, 0, 0}, {{0x8E, 1}}, 0x8E, 0},
        // greedy: E0 A1 pair, then B1 alone; pairing A1 B1 instead would cut the E0
        {{"/u", "a", "b"}, "\xE0\xA1\xB1", "\xE0\xA1\xB1", {3, 0, 0, 0}, {3, 0, 0, 0}, {}, 0xB1, 0xB1},
        {{"/u", "a", "b"}, "\xFF\xA1", "\xA1", {2, 0, 0, 0}, {1, 0, 0, 0}, {{0xFF, 1}}, 0xA1, 0xA1},
        {{"/u", "a", "b"}, "\r\xA4\xA2\n", "\r\xA4\xA2\n", {4, 1, 0, 0}, {4, 1, 0, 0}, {}, 0x0A, 0x0A},
        // ESC cut; 24 and 42 are not EUC bytes and pass singly
        {{"/u", "a", "b"}, "\x1B$B", "$B", {3, 0, 0, 0}, {2, 0, 0, 0}, {{0x1B, 1}}, 0x42, 0x42},
    };
    for (const PairCase& c : cases) check_loop(c);
}

TEST_F(Kanji, PairTestFollowsTheClasses) {
    struct Case {
        vok::KanjiMode mode;
        int c1, c2;
        bool pair;
    };
    using M = vok::KanjiMode;
    const std::vector<Case> cases = {
        {M::none, 0x41, 0x42, false}, {M::jis, 0x21, 0x7E, true},   {M::jis, 0x7E, 0x21, true},
        {M::jis, 0x20, 0x41, false},  {M::jis, 0x41, 0x7F, false},  {M::sjis, 0x81, 0x40, true},
        {M::sjis, 0x9F, 0xFC, true},  {M::sjis, 0xE0, 0x80, true},  {M::sjis, 0xFC, 0x7E, true},
        {M::sjis, 0xA0, 0x40, false}, {M::sjis, 0xFD, 0x40, false}, {M::sjis, 0x81, 0x3F, false},
        {M::sjis, 0x81, 0x7F, false}, {M::sjis, 0x81, 0xFD, false}, {M::euc, 0x8E, 0xA1, true},
        {M::euc, 0xFE, 0xFE, true},   {M::euc, 0xA1, 0x8E, false},  {M::euc, 0x8F, 0xA1, false},
        {M::euc, 0xA1, 0xFF, false},  {M::euc, 0xA0, 0xA1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << std::hex << " c1 " << c.c1
                                          << " c2 " << c.c2);
        EXPECT_EQ(vok::is_kanji_pair(c.mode, c.c1, c.c2), c.pair);
    }
}

}  // namespace
