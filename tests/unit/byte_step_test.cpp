// byte_step: counters, conversions, output and per-action lines of the byte
// step, run through the filtering loop, mostly without a kanji mode, where
// every byte goes through the step; CR/LF to LF alone, after r and beside l,
// at the buffer boundaries, with its per-action lines.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit_support.hpp"

namespace {

using namespace vok_test;

class ByteStep : public InProcessTest {};

// Each side counts its bytes in the order they stand there; on the output side
// that includes the CR or LF a conversion adds, so the output tallies are
// those of the bytes written.

TEST_F(ByteStep, CountsLineEndsOnBothSides) {
    const std::vector<LoopCase> cases = {
        loop({"a", "b"}, "").gives("").in("0 0 0 0").out("0 0 0 0"),
        loop({"a", "b"}, "A\r\nB").gives("A\r\nB").in("4 1 0 0").out("4 1 0 0"),
        loop({"a", "b"}, "\r\rA\n\n\r").gives("\r\rA\n\n\r").in("6 0 3 2").out("6 0 3 2"),
        loop({"a", "b"}, "\n\r").gives("\n\r").in("2 0 1 1").out("2 0 1 1"),
        // a cut LF: the pair counts on the input side only
        loop({"/x0a", "a", "b"}, "\r\n").gives("\r").in("2 1 0 0").out("1 0 1 0").cuts({{0x0A, 1}}),
        // a cut CR before LF: an input pair, a lone LF on the output side
        loop({"/x0d", "a", "b"}, "\r\n").gives("\n").in("2 1 0 0").out("1 0 0 1").cuts({{0x0D, 1}}),
        // a cut byte between CR and LF breaks the input pair but not the output one
        loop({"/x41", "a", "b"}, "\rA\n").gives("\r\n").in("3 0 1 1").out("2 1 0 0").cuts({{0x41, 1}}),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

// l and r look at the output side: a line end that is a CR/LF pair there
// already is never given a second CR or LF.
TEST_F(ByteStep, ConvertsLineEndsIntoPairs) {
    const std::vector<LoopCase> cases = {
        loop({"/l", "a", "b"}, "\n").gives("\r\n").in("1 0 0 1").out("2 1 0 0").converted(0, 1),
        loop({"/r", "a", "b"}, "\r").gives("\r\n").in("1 0 1 0").out("2 1 0 0").converted(1, 0),
        loop({"/r", "a", "b"}, "\rA").gives("\r\nA").in("2 0 1 0").out("3 1 0 0").converted(1, 0),
        // a pair passes as it is under l, r and both
        loop({"/l", "a", "b"}, "\r\n").gives("\r\n").in("2 1 0 0").out("2 1 0 0"),
        loop({"/r", "a", "b"}, "\r\n").gives("\r\n").in("2 1 0 0").out("2 1 0 0"),
        loop({"/lr", "a", "b"}, "\r\n").gives("\r\n").in("2 1 0 0").out("2 1 0 0"),
        loop({"/lr", "a", "b"}, "\n\r").gives("\r\n\r\n").in("2 0 1 1").out("4 2 0 0").converted(1, 1),
        // the second CR decides that the first needs an LF; the third byte completes a pair
        loop({"/r", "a", "b"}, "\r\r\n").gives("\r\n\r\n").in("3 1 1 0").out("4 2 0 0").converted(1, 0),
        // r leaves LFs alone: the second one stays lone
        loop({"/r", "a", "b"}, "\r\n\n").gives("\r\n\n").in("3 1 0 1").out("3 1 0 1"),
        loop({"/lr", "a", "b"}, "\r\r\n").gives("\r\n\r\n").in("3 1 1 0").out("4 2 0 0").converted(1, 0),
        // all three kinds of line end: each output figure is the written file's own
        loop({"/l", "a", "b"}, "dos\r\nunix\nmac\rend\n")
            .gives("dos\r\nunix\r\nmac\rend\r\n")
            .in("18 1 1 2")
            .out("20 3 1 0")
            .converted(0, 2),
        loop({"/lr", "a", "b"}, "dos\r\nunix\nmac\rend\n")
            .gives("dos\r\nunix\r\nmac\r\nend\r\n")
            .in("18 1 1 2")
            .out("21 4 0 0")
            .converted(1, 2),
        // a byte cut between CR and LF leaves them a pair on the output side
        loop({"/rx41", "a", "b"}, "\rA\n").gives("\r\n").in("3 0 1 1").out("2 1 0 0").cuts({{0x41, 1}}),
        loop({"/lx41", "a", "b"}, "\rA\n").gives("\r\n").in("3 0 1 1").out("2 1 0 0").cuts({{0x41, 1}}),
        // a byte cut after an LF leaves the next LF without a CR before it
        loop({"/vlrx41", "a", "b"}, "A\r\nA\n")
            .gives("\r\n\r\n")
            .in("5 1 0 1")
            .out("4 2 0 0")
            .cuts({{0x41, 2}})
            .converted(0, 1),
        // a cut line end is not converted, but the other half of its pair may be
        loop({"/lx0a", "a", "b"}, "A\n").gives("A").in("2 0 0 1").out("1 0 0 0").cuts({{0x0A, 1}}),
        loop({"/rx0d", "a", "b"}, "A\r").gives("A").in("2 0 1 0").out("1 0 0 0").cuts({{0x0D, 1}}),
        loop({"/rx0a", "a", "b"}, "\r\n").gives("\r\n").in("2 1 0 0").out("2 1 0 0").cuts({{0x0A, 1}})
            .converted(1, 0),
        loop({"/lx0d", "a", "b"}, "\r\n").gives("\r\n").in("2 1 0 0").out("2 1 0 0").cuts({{0x0D, 1}})
            .converted(0, 1),
        // r with no lone CR has nothing to convert
        loop({"/r", "a", "b"}, "A\n\n").gives("A\n\n").in("3 0 0 2").out("3 0 0 2"),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, WritesNothingWithoutOutputButStillCounts) {
    const std::vector<LoopCase> cases = {
        loop({"/x41", "a"}, "ABA").gives("").in("3 0 0 0").out("1 0 0 0").cuts({{0x41, 2}}),
        loop({"/l", "a"}, "\n").gives("").in("1 0 0 1").out("2 1 0 0").converted(0, 1),
        // r decides on the output side as it would be written
        loop({"/r", "a"}, "\r\n\rx\r").gives("").in("5 1 2 0").out("7 3 0 0").converted(2, 0),
        loop({"/@rx41", "a"}, "\rA\n\rA").gives("").in("5 0 2 1").out("4 2 0 0").cuts({{0x41, 2}}).converted(1, 0)
            .action_lines("1 : 41h at 1 th line; 1 (1) th character\n"
                          "2 : 41h at 2 th line; 4 (4) th character\n"
                          "0Dh at 3 (3) th character : convert CR to CR/LF\n"),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, CutsByTheTableInForce) {
    const std::string probe("\x00\x09\x0A\x0D\x1B\x1F\x20\x7E\x7F\x80\xA0\xA1\xDF\xE0\xFF", 15);
    const std::vector<LoopCase> cases = {
        loop({"a", "b"}, probe).gives(probe).in("15 0 1 1").out("15 0 1 1"),
        loop({"/_", "a", "b"}, probe).gives(std::string("\x09\x0A\x0D\x1B\x20\x7E\x80\xA0\xA1\xDF\xE0", 11))
            .in("15 0 1 1").out("11 0 1 1").cuts({{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0xFF, 1}}),
        // no two neighbours of the probe are a JIS pair, so j shows the mask alone
        loop({"/j", "a", "b"}, probe).gives(std::string("\x09\x0A\x0D\x1B\x20\x7E\xA1\xDF", 8)).in("15 0 1 1")
            .out("8 0 1 1").cuts({{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0x80, 1}, {0xA0, 1}, {0xE0, 1}, {0xFF, 1}}),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

TEST_F(ByteStep, ReportsEachActionWithLineAndOffset) {
    const std::string offset26 = std::string(26, 'a') + "\n";
    const std::vector<LoopCase> cases = {
        loop({"/@x1b", "a", "b"}, "\x1B" "A").gives("A").in("2 0 0 0").out("1 0 0 0").cuts({{0x1B, 1}})
            .action_lines("1 : 1Bh at 1 th line; 0 (0) th character\n"),
        // a cut LF is on the line it ends
        loop({"/@x0a", "a", "b"}, "A\n").gives("A").in("2 0 0 1").out("1 0 0 0").cuts({{0x0A, 1}})
            .action_lines("1 : 0Ah at 1 th line; 1 (1) th character\n"),
        loop({"/@x0a", "a", "b"}, "a\r\nb\n\n").gives("a\rb").in("6 1 0 2").out("3 0 1 0").cuts({{0x0A, 3}})
            .action_lines("1 : 0Ah at 1 th line; 2 (2) th character\n"
                          "2 : 0Ah at 2 th line; 4 (4) th character\n"
                          "3 : 0Ah at 3 th line; 5 (5) th character\n"),
        loop({"/@x1b", "a", "b"}, "\x1B\n\x1B\n\x1B").gives("\n\n").in("5 0 0 2").out("2 0 0 2").cuts({{0x1B, 3}})
            .action_lines("1 : 1Bh at 1 th line; 0 (0) th character\n"
                          "2 : 1Bh at 2 th line; 2 (2) th character\n"
                          "3 : 1Bh at 3 th line; 4 (4) th character\n"),
        // the LF of a CR/LF pair starts a line as a lone LF does; a lone CR does not
        loop({"/@x41", "a", "b"}, "A\r\nBA\r\nA\nA\rA").gives("\r\nB\r\n\n\r").in("12 2 1 1").out("7 2 1 1")
            .cuts({{0x41, 5}})
            .action_lines("1 : 41h at 1 th line; 0 (0) th character\n"
                          "2 : 41h at 2 th line; 4 (4) th character\n"
                          "3 : 41h at 3 th line; 7 (7) th character\n"
                          "4 : 41h at 4 th line; 9 (9) th character\n"
                          "5 : 41h at 4 th line; 11 (B) th character\n"),
        loop({"/@l", "a", "b"}, offset26).gives(std::string(26, 'a') + "\r\n").in("27 0 0 1").out("28 1 0 0")
            .converted(0, 1).action_lines("0Ah at 26 (1A) th character : convert LF to CR/LF\n"),
        loop({"/@r", "a", "b"}, "\r" + std::string(10, 'b') + "\r").gives("\r\n" + std::string(10, 'b') + "\r\n")
            .in("12 0 2 0").out("14 2 0 0").converted(2, 0)
            .action_lines("0Dh at 0 (0) th character : convert CR to CR/LF\n"
                          "0Dh at 11 (B) th character : convert CR to CR/LF\n"),
        // a cut and a conversion in one run, each line in its turn
        loop({"/@lx41", "a", "b"}, "A\nA").gives("\r\n").in("3 0 0 1").out("2 1 0 0").cuts({{0x41, 2}}).converted(0, 1)
            .action_lines("1 : 41h at 1 th line; 0 (0) th character\n"
                          "0Ah at 1 (1) th character : convert LF to CR/LF\n"
                          "2 : 41h at 2 th line; 2 (2) th character\n"),
        loop({"/lx41", "a", "b"}, "A\n").gives("\r\n").in("2 0 0 1").out("2 1 0 0").cuts({{0x41, 1}}).converted(0, 1),
        // r decides on a CR at the next byte written: the cut between comes first
        loop({"/@rx41", "a", "b"}, "\rAB").gives("\r\nB").in("3 0 1 0").out("3 1 0 0").cuts({{0x41, 1}}).converted(1, 0)
            .action_lines("1 : 41h at 1 th line; 1 (1) th character\n"
                          "0Dh at 0 (0) th character : convert CR to CR/LF\n"),
        loop({"/@rx41", "a", "b"}, "\rA").gives("\r\n").in("2 0 1 0").out("2 1 0 0").cuts({{0x41, 1}}).converted(1, 0)
            .action_lines("1 : 41h at 1 th line; 1 (1) th character\n"
                          "0Dh at 0 (0) th character : convert CR to CR/LF\n"),
        // nothing is added to a pair, so nothing is reported
        loop({"/@lrx41", "a", "b"}, "\rA\n").gives("\r\n").in("3 0 1 1").out("2 1 0 0").cuts({{0x41, 1}})
            .action_lines("1 : 41h at 1 th line; 1 (1) th character\n"),
    };
    for (const LoopCase& c : cases) check_loop_case(c);
}

// A refused write ends the run at once with the counters as they stood; the
// last buffer is refused when the output is closed.
TEST_F(ByteStep, ARefusedWriteEndsTheRun) {
    const std::string at_close = "fail to close output stream\n";
    // words, input, refused output offset, output before it, messages
    const std::vector<RefusedWriteCase> cases = {
        {{"a", "b"}, "A", 0, "", at_close},
        {{"a", "b"}, "ABC", 1, "A"},
        {{"a", "b"}, "ABC", 2, "AB", at_close},
        {{"/l", "a", "b"}, "\n", 0, ""},              // the CR that l puts before the LF
        {{"/l", "a", "b"}, "\n", 1, "\r", at_close},  // the LF itself
        {{"/r", "a", "b"}, "\r", 0, ""},              // the CR, when the LF that r adds goes in
        {{"/r", "a", "b"}, "\r", 1, "\r", at_close},  // the LF that r adds after the CR
        {{"/@r", "a", "b"}, "\rA", 0, ""},            // before the conversion line of the LF
        {{"/r", "a", "b"}, "\rA", 1, "\r"},                // the LF decided by the byte after the CR
        {{"/r", "a", "b"}, "\rA", 2, "\r\n", at_close},
        {{"/x41", "a", "b"}, "AAB\r\n", 1, "B"},
    };
    for (const RefusedWriteCase& c : cases) check_refused_write(c);
}

class LoopRows : public InProcessTest {};

// A row that is missing a field or holds a tally other than four whole numbers
// fails, instead of checking less than it seems to.
TEST_F(LoopRows, AMissingOrMalformedFieldFailsTheRow) {
    static const char* text;  // the failure checks below may not read locals
    for (const char* t : {"1 0 0", "1 0 0 0 0", "1 0 O 0", "1,0,0,0", "1 0 0 0x", "- 0 0 0"}) {
        SCOPED_TRACE(t);
        text = t;
        EXPECT_NONFATAL_FAILURE(check_loop_case(loop({"a", "b"}, "A").gives("A").in(text).out("1 0 0 0")),
                                "is not four whole numbers");
        EXPECT_NONFATAL_FAILURE(check_loop_case(loop({"a", "b"}, "A").gives("A").in("1 0 0 0").out(text)),
                                "is not four whole numbers");
    }
    EXPECT_NONFATAL_FAILURE(check_loop_case(loop({"a", "b"}, "A").in("1 0 0 0").out("1 0 0 0")),
                            "the row gives no output");
    EXPECT_NONFATAL_FAILURE(check_loop_case(loop({"a", "b"}, "A").gives("A").out("1 0 0 0")),
                            "the row gives no in tally");
    EXPECT_NONFATAL_FAILURE(check_loop_case(loop({"a", "b"}, "A").gives("A").in("1 0 0 0")),
                            "the row gives no out tally");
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
    std::vector<EveryLoopRow> rows;
    for (const Ending& e : endings) {
        for (std::size_t before = vok::BUFFER_BYTES - 2; before <= vok::BUFFER_BYTES + 1; ++before) {
            const std::string a(before, 'a');
            rows.push_back({"after " + std::to_string(before) + " bytes: " + hex_bytes(e.bytes), e.words, a + e.bytes,
                            a + e.written, e.cr_converted, e.cr_removed});
        }
    }
    check_every_loop(rows);
}

}  // namespace
