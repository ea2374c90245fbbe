// kanji.cpp: the byte classes, the pair rule of each mode, pairs through the
// filtering loop for each of the three two-byte encodings, and UTF-8
// sequences at the bounds of their rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/kanji.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;

struct ClassRun {
    int first;
    int last;
    unsigned bits;
};

// The class of every byte value, written out as runs of equal values.
// first, last, class bits
const ClassRun expected_classes[] = {
    {0x00, 0x20, 0x00}, {0x21, 0x3F, 0x0C}, {0x40, 0x7E, 0x0E}, {0x7F, 0x7F, 0x00}, {0x80, 0x80, 0x02},
    {0x81, 0x8D, 0x03}, {0x8E, 0x8E, 0x13}, {0x8F, 0x9F, 0x03}, {0xA0, 0xA0, 0x02}, {0xA1, 0xDF, 0x32},
    {0xE0, 0xFC, 0x33}, {0xFD, 0xFE, 0x30}, {0xFF, 0xFF, 0x00},
};

TEST(CodeClass, EveryByteHasTheListedClass) {
    int next = 0;
    for (const ClassRun& run : expected_classes) {
        ASSERT_EQ(run.first, next) << "runs must cover 00..FF without gaps";
        for (int v = run.first; v <= run.last; ++v) {
            EXPECT_EQ(vok::code_class.bits[v], run.bits) << "byte " << std::hex << v;
        }
        next = run.last + 1;
    }
    EXPECT_EQ(next, 256);
}

// The pair test as the loop makes it: the lead's role, then the byte read ahead.
bool is_kanji_pair(vok::KanjiMode mode, int c1, int c2) {
    return vok::begins_character(mode, c1) && vok::ends_pair(mode, c2);
}

// Every pair of byte values in every mode, against the byte ranges of each encoding.
TEST(PairRule, IsKanjiPairAgreesWithTheEncodingsRanges) {
    for (const vok::ModeRule& rule : vok::mode_rules) {
        if (rule.mode == vok::KanjiMode::utf8) continue;  // sequences, not pairs: see Utf8Sequence
        const vok::KanjiMode mode = rule.mode;
        for (int c1 = 0; c1 < 256; ++c1) {
            for (int c2 = 0; c2 < 256; ++c2) {
                if (is_kanji_pair(mode, c1, c2) != forms_pair(mode, c1, c2)) {
                    ADD_FAILURE() << "mode " << static_cast<int>(mode) << std::hex << " c1 " << c1 << " c2 " << c2;
                }
            }
        }
    }
}

// The pass of a multi-byte character counts no line end, which holds only
// while no such character can hold a CR or an LF.
TEST(PairRule, NoMultiByteCharacterHoldsALineEnd) {
    for (const vok::ModeRule& rule : vok::mode_rules) {
        for (int c : {vok::CR, vok::LF}) {
            EXPECT_FALSE(vok::begins_character(rule.mode, c)) << mode_name(rule.mode) << " " << c;
            if (rule.mode != vok::KanjiMode::utf8) {
                EXPECT_FALSE(vok::ends_pair(rule.mode, c)) << mode_name(rule.mode) << " " << c;
            }
        }
    }
    for (int lead = 0; lead < 256; ++lead) {
        for (int c : {vok::CR, vok::LF}) EXPECT_FALSE(vok::is_utf8_second(c, vok::utf8_leads.lead[lead])) << lead;
    }
    EXPECT_FALSE(vok::is_utf8_continuation(vok::CR));
    EXPECT_FALSE(vok::is_utf8_continuation(vok::LF));
}

TEST(PairRule, EdgesOfTheRanges) {
    struct Case {
        vok::KanjiMode mode;
        int c1, c2;
        bool pair;
    };
    using M = vok::KanjiMode;
    // mode, first byte, second byte, pair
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
        EXPECT_EQ(is_kanji_pair(c.mode, c.c1, c.c2), c.pair);
    }
}

class Kanji : public InProcessTest {};

TEST_F(Kanji, NoModeNeverPairs) {
    const std::vector<LoopEndCase> cases = {
        loop({"/x41", "a", "b"}, "AA").gives("").in("2 0 0 0").out("0 0 0 0").cuts({{0x41, 2}}).ends_with_prev(0x41, 0),
        loop({"/_", "a", "b"}, "\x82\xA0").gives("\x82\xA0").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0xA0, 0xA0),
    };
    for (const LoopEndCase& c : cases) check_loop_case(c);
}

TEST_F(Kanji, JisPairsAnyTwoBytesOf21To7E) {
    const std::vector<LoopEndCase> cases = {
        // the 41 begins a pair and is never tested
        loop({"/j", "/x41", "a", "b"}, "AB\n").gives("AB\n").in("3 0 0 1").out("3 0 0 1").ends_with_prev(0x0A, 0x0A),
        loop({"/j", "/x41", "a", "b"}, "A\n").gives("\n").in("2 0 0 1").out("1 0 0 1").cuts({{0x41, 1}})
            .ends_with_prev(0x0A, 0x0A),
        // greedy: 41 42 pair, the 43 at the end goes alone (the other way round would cut 41)
        loop({"/j", "/x41", "/x43", "a", "b"}, "ABC").gives("AB").in("3 0 0 0").out("2 0 0 0").cuts({{0x43, 1}})
            .ends_with_prev(0x43, 0x42),
        loop({"/j", "a", "b"}, "A\x80" "B").gives("AB").in("3 0 0 0").out("2 0 0 0").cuts({{0x80, 1}})
            .ends_with_prev(0x42, 0x42),
        // a pair stands between its neighbours: the CR before it and the LF after it stay lone
        loop({"/j", "a", "b"}, "\rAB\n").gives("\rAB\n").in("4 0 1 1").out("4 0 1 1").ends_with_prev(0x0A, 0x0A),
        loop({"/j", "a", "b"}, "\rAB").gives("\rAB").in("3 0 1 0").out("3 0 1 0").ends_with_prev(0x42, 0x42),
        // ESC has no class: j keeps it, a marked 1B or an earlier u cuts it
        loop({"/j", "a", "b"}, "\x1B$B\n").gives("\x1B$B\n").in("4 0 0 1").out("4 0 0 1").ends_with_prev(0x0A, 0x0A),
        loop({"/j/x1b", "a", "b"}, "\x1B$B\n").gives("$B\n").in("4 0 0 1").out("3 0 0 1").cuts({{0x1B, 1}})
            .ends_with_prev(0x0A, 0x0A),
        loop({"/u/j", "a", "b"}, "\x1B$B").gives("$B").in("3 0 0 0").out("2 0 0 0").cuts({{0x1B, 1}})
            .ends_with_prev(0x42, 0x42),
    };
    for (const LoopEndCase& c : cases) check_loop_case(c);
}

TEST_F(Kanji, ShiftJisPairsALeadWithATrail) {
    const std::vector<LoopEndCase> cases = {
        loop({"/s", "a", "b"}, "\x82\xA0").gives("\x82\xA0").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0xA0, 0xA0),
        loop({"/s", "a", "b"}, "\x82" "A").gives("\x82" "A").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0x41, 0x41),
        // the lead byte at the very end is tested alone
        loop({"/s", "a", "b"}, "\x82").gives("").in("1 0 0 0").out("0 0 0 0").cuts({{0x82, 1}}).ends_with_prev(0x82, 0),
        loop({"/s", "a", "b"}, "\x82\xA0\x82").gives("\x82\xA0").in("3 0 0 0").out("2 0 0 0").cuts({{0x82, 1}})
            .ends_with_prev(0x82, 0xA0),
        // greedy: 81 81 pair, then 41 alone; pairing 81 41 instead would cut the first 81
        loop({"/s", "a", "b"}, "\x81\x81" "A").gives("\x81\x81" "A").in("3 0 0 0").out("3 0 0 0")
            .ends_with_prev(0x41, 0x41),
        loop({"/s", "a", "b"}, "\x82\x7F").gives("").in("2 0 0 0").out("0 0 0 0").cuts({{0x82, 1}, {0x7F, 1}})
            .ends_with_prev(0x7F, 0),
        // half-width katakana are no lead bytes and pass singly
        loop({"/s", "a", "b"}, "\xB1\xB2\n").gives("\xB1\xB2\n").in("3 0 0 1").out("3 0 0 1")
            .ends_with_prev(0x0A, 0x0A),
        loop({"/s", "a", "b"}, "\r\x82\xA0\n").gives("\r\x82\xA0\n").in("4 0 1 1").out("4 0 1 1")
            .ends_with_prev(0x0A, 0x0A),
        // a lead byte that is cut does become prev_in: the input pair breaks, the output one holds
        loop({"/s", "a", "b"}, "\r\x82\n").gives("\r\n").in("3 0 1 1").out("2 1 0 0").cuts({{0x82, 1}})
            .ends_with_prev(0x0A, 0x0A),
        loop({"/s", "a", "b"}, "\x1B" "A").gives("A").in("2 0 0 0").out("1 0 0 0").cuts({{0x1B, 1}})
            .ends_with_prev(0x41, 0x41),
        loop({"/s", "a", "b"}, "\x82\xA0\x82\r\n").gives("\x82\xA0\r\n").in("5 1 0 0").out("4 1 0 0").cuts({{0x82, 1}})
            .ends_with_prev(0x0A, 0x0A),
        // with _ the lone 82 meets control_table and is kept, while pairs still pass
        loop({"/s_", "a", "b"}, "\x82\xA0\x82\r\n").gives("\x82\xA0\x82\r\n").in("5 1 0 0").out("5 1 0 0")
            .ends_with_prev(0x0A, 0x0A),
        // r decides on a CR before a pair when the pair is written; l on the LF after it
        loop({"/sr", "a", "b"}, "\r\x82\xA0\n").gives("\r\n\x82\xA0\n").in("4 0 1 1").out("5 1 0 1").converted(1, 0)
            .ends_with_prev(0x0A, 0x0A),
        loop({"/slr", "a", "b"}, "\r\x82\xA0\n").gives("\r\n\x82\xA0\r\n").in("4 0 1 1").out("6 2 0 0")
            .converted(1, 1).ends_with_prev(0x0A, 0x0A),
        // a pair is never reported and moves the offset of the next cut by two
        loop({"/s@", "a", "b"}, "\x82\xA0\x1B").gives("\x82\xA0").in("3 0 0 0").out("2 0 0 0").cuts({{0x1B, 1}})
            .action_lines("1 : 1Bh at 1 th line; 2 (2) th character\n").ends_with_prev(0x1B, 0xA0),
    };
    for (const LoopEndCase& c : cases) check_loop_case(c);
}

TEST_F(Kanji, EucPairsTwoBytesOfA1ToFEOr8EFirst) {
    const std::vector<LoopEndCase> cases = {
        loop({"/u", "a", "b"}, "\xA4\xA2").gives("\xA4\xA2").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0xA2, 0xA2),
        // half-width katakana: 8E then A1..FE
        loop({"/u", "a", "b"}, "\x8E\xB1").gives("\x8E\xB1").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0xB1, 0xB1),
        loop({"/u", "a", "b"}, "\x8E" "A").gives("A").in("2 0 0 0").out("1 0 0 0").cuts({{0x8E, 1}})
            .ends_with_prev(0x41, 0x41),
        loop({"/u", "a", "b"}, "\xA1" "A").gives("\xA1" "A").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0x41, 0x41),
        loop({"/u", "a", "b"}, "\xB1").gives("\xB1").in("1 0 0 0").out("1 0 0 0").ends_with_prev(0xB1, 0xB1),
        loop({"/u", "a", "b"}, "\xE0").gives("").in("1 0 0 0").out("0 0 0 0").cuts({{0xE0, 1}}).ends_with_prev(0xE0, 0),
        loop({"/u", "a", "b"}, "\x8E").gives("").in("1 0 0 0").out("0 0 0 0").cuts({{0x8E, 1}}).ends_with_prev(0x8E, 0),
        // greedy: E0 A1 pair, then B1 alone; pairing A1 B1 instead would cut the E0
        loop({"/u", "a", "b"}, "\xE0\xA1\xB1").gives("\xE0\xA1\xB1").in("3 0 0 0").out("3 0 0 0")
            .ends_with_prev(0xB1, 0xB1),
        loop({"/u", "a", "b"}, "\xFF\xA1").gives("\xA1").in("2 0 0 0").out("1 0 0 0").cuts({{0xFF, 1}})
            .ends_with_prev(0xA1, 0xA1),
        loop({"/u", "a", "b"}, "\r\xA4\xA2\n").gives("\r\xA4\xA2\n").in("4 0 1 1").out("4 0 1 1")
            .ends_with_prev(0x0A, 0x0A),
        // ESC cut; 24 and 42 are not EUC bytes and pass singly
        loop({"/u", "a", "b"}, "\x1B$B").gives("$B").in("3 0 0 0").out("2 0 0 0").cuts({{0x1B, 1}})
            .ends_with_prev(0x42, 0x42),
    };
    for (const LoopEndCase& c : cases) check_loop_case(c);
}

// A refused write inside a pair ends the run like any other.
TEST_F(Kanji, ARefusedWriteInsideAPairEndsTheRun) {
    // words, input, refused output offset, output before it
    const std::vector<RefusedWriteCase> cases = {
        {{"/s", "a", "b"}, "\x82\xA0", 0, ""},
        {{"/s", "a", "b"}, "\x82\xA0", 1, "\x82", "fail to close output stream\n"},
        {{"/u", "a", "b"}, "A\xA4\xA2", 1, "A"},
        {{"/j", "a", "b"}, "AB\r\nCD", 3, "AB\r"},
        {{"/w", "a", "b"}, "A\xE3\x81\x82", 2, "A\xE3"},
        {{"/w", "a", "b"}, "\xF0\x9F\x98\x80\n", 3, "\xF0\x9F\x98"},
        {{"/w", "a", "b"}, "\xC3\xA9\xC3", 0, ""},
    };
    for (const RefusedWriteCase& c : cases) check_refused_write(c);
}

class Utf8Sequence : public InProcessTest {};

// A well-formed sequence passes whole; a byte that does not fit its place
// ends the sequence, whose bytes so far are cut by utf8_table one by one, and
// starts the next step itself.
TEST_F(Utf8Sequence, PassesWholeOnlyWithinTheBoundsOfEachPlace) {
    struct Case {
        std::string input;
        std::string output;
    };
    // input through /w, output
    const std::vector<Case> cases = {
        {"\xC1\x80", ""},                        // C1: overlong, begins nothing
        {"\xC2\x80", "\xC2\x80"},
        {"\xDF\xBF", "\xDF\xBF"},
        {"\xE0\x9F\x80", ""},                    // overlong
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"\xEC\xBF\xBF", "\xEC\xBF\xBF"},
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"\xED\xA0\x80", ""},                    // a surrogate
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"\xF0\x8F\xBF\xBF", ""},                // overlong
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"\xF4\x90\x80\x80", ""},                // past U+10FFFF
        {"\xF5\x80\x80\x80", ""},
        {"\x80", ""},                              // a continuation byte alone
        {"\xE3\x80\x80", "\xE3\x80\x80"},         // 80 and BF: the ends of a continuation byte
        {"\xE3\xBF\xBF", "\xE3\xBF\xBF"},
        {"\xE3\x81\x7F", ""},                    // 7F and C0 are no continuation bytes
        {"\xE3\x81\xC0", ""},
        {"\xE3\x81" "A", "A"},                     // the byte that does not fit starts the next step
        {"\xE3\x81\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98", ""},                    // the input ends inside a sequence
        {"\xF0\x9F\x98\x80" "A", "\xF0\x9F\x98\x80" "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex_bytes(c.input));
        reset_state();
        if (!parsed({"/w", "a", "b"})) continue;
        const Outcome got = run_loop(c.input);
        EXPECT_EQ(got.status, -1);
        EXPECT_EQ(hex_bytes(got.output), hex_bytes(c.output));
        EXPECT_EQ(got.state.cut_count, static_cast<vok::Count>(c.input.size() - c.output.size()));
    }
}

TEST_F(Utf8Sequence, StandsBetweenItsNeighboursAndUnderscoreKeepsTheStrays) {
    const std::vector<LoopEndCase> cases = {
        // a CR before a sequence and an LF after it stay lone on both sides
        loop({"/w", "a", "b"}, "\r\xE3\x81\x82\n").gives("\r\xE3\x81\x82\n").in("5 0 1 1").out("5 0 1 1")
            .ends_with_prev(0x0A, 0x0A),
        loop({"/w", "a", "b"}, "\xC3\xA9").gives("\xC3\xA9").in("2 0 0 0").out("2 0 0 0").ends_with_prev(0xA9, 0xA9),
        // ESC and the control codes but TAB, LF and CR are cut
        loop({"/w", "a", "b"}, "\t\x1B\x07\x7F\r\n").gives("\t\r\n").in("6 1 0 0").out("3 1 0 0")
            .cuts({{0x07, 1}, {0x1B, 1}, {0x7F, 1}}).ends_with_prev(0x0A, 0x0A),
        // with _ after w the strays meet control_table, while sequences still pass whole
        loop({"/w_", "a", "b"}, "\xE3\x81" "A\xC3\xA9\xFF").gives("\xE3\x81" "A\xC3\xA9").in("6 0 0 0")
            .out("5 0 0 0").cuts({{0xFF, 1}}).ends_with_prev(0xFF, 0xA9),
        // a code chosen with x is cut when it stands alone, never inside a sequence
        loop({"/w_x81", "a", "b"}, "\x81\xC3\x81").gives("\xC3\x81").in("3 0 0 0").out("2 0 0 0")
            .cuts({{0x81, 1}}).ends_with_prev(0x81, 0x81),
        // r decides on a CR before a sequence when the sequence is written, after
        // the cut between; l on the LF after it
        loop({"/wr", "a", "b"}, "\r\xE3\x81\x82").gives("\r\n\xE3\x81\x82").in("4 0 1 0").out("5 1 0 0")
            .converted(1, 0).ends_with_prev(0x82, 0x82),
        loop({"/w@r", "a", "b"}, "\r\x1B\xC3\xA9").gives("\r\n\xC3\xA9").in("4 0 1 0").out("4 1 0 0")
            .cuts({{0x1B, 1}}).converted(1, 0)
            .action_lines("1 : 1Bh at 1 th line; 1 (1) th character\n0Dh at 0 (0) th character : convert CR to CR/LF\n")
            .ends_with_prev(0xA9, 0xA9),
        loop({"/wl", "a", "b"}, "\xC3\xA9\n").gives("\xC3\xA9\r\n").in("3 0 0 1").out("4 1 0 0").converted(0, 1)
            .ends_with_prev(0x0A, 0x0A),
        // the per-action line of a stray byte gives its own offset and counts every LF before it
        loop({"/w@", "a", "b"}, "\xC3\xA9\r\n\xFF").gives("\xC3\xA9\r\n").in("5 1 0 0").out("4 1 0 0")
            .cuts({{0xFF, 1}}).action_lines("1 : FFh at 2 th line; 4 (4) th character\n").ends_with_prev(0xFF, 0x0A),
        loop({"/w@", "a", "b"}, "\xE3\x81\x82\xE3\x81" "A").gives("\xE3\x81\x82" "A").in("6 0 0 0").out("4 0 0 0")
            .cuts({{0xE3, 1}, {0x81, 1}})
            .action_lines("1 : E3h at 1 th line; 3 (3) th character\n2 : 81h at 1 th line; 4 (4) th character\n")
            .ends_with_prev(0x41, 0x41),
    };
    for (const LoopEndCase& c : cases) check_loop_case(c);
}

}  // namespace
