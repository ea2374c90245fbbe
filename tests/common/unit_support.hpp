// What the in-process unit tests share beside the filter kit: a clean state
// around each test, the command line parsed from words, and readable checks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filter/byte_step.hpp"
#include "filter_kit.hpp"

namespace vok_test {

[[noreturn]] void exit_for_real(int status);

// Starts and ends each test from a reset state, with ending the process unwinding to the test.
class InProcessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Parses the words as the command line would; names are never opened here.
void parse(std::vector<std::string> words);

// Parses the words, or fails the test when parsing ended the process.
bool parsed(std::vector<std::string> words);

// The words as one line, each in brackets so that empty words show.
std::string joined(const std::vector<std::string>& words);

// A run of the loop on parsed words, and everything it must leave. A row
// names what differs from the defaults, e.g.
//   loop({"/x41", "a", "b"}, "AB").gives("B").in("2 0 0 0").out("1 0 0 0").cuts({{0x41, 1}})
// output, in and out have no default and must be given. What a row leaves
// unset is still checked against its default: no cuts, no conversions, no
// per-action lines.
struct LoopEndCase;
struct LoopCase {
    std::vector<std::string> words;
    std::string input;
    std::optional<std::string> output;
    std::string in_tally, out_tally;      // "bytes crlf cr lf", e.g. "4 1 0 0"
    std::map<int, vok::Count> code_counts;  // cut_count is their sum
    vok::Count cr_converted = 0, lf_converted = 0;
    vok::Count cr_removed = 0;
    std::string lines;  // what @ writes

    LoopCase& gives(std::string bytes);
    LoopCase& in(std::string tally);
    LoopCase& out(std::string tally);  // before the summary raises counts below 0
    LoopCase& cuts(std::map<int, vok::Count> counts);
    LoopCase& converted(vok::Count cr, vok::Count lf);
    LoopCase& removed(vok::Count crs);  // by d
    LoopCase& action_lines(std::string text);
    // The same case, also pinning the prev_in and prev_out the run leaves.
    LoopEndCase ends_with_prev(int prev_in, int prev_out) const;
};

struct LoopEndCase {
    LoopCase run;
    int prev_in, prev_out;
};

LoopCase loop(std::vector<std::string> words, std::string input);

// Parses the words, runs the loop over the input and holds output, every
// counter and the per-action lines against the case; a row with a missing or
// malformed field fails.
void check_loop_case(const LoopCase& c, LoopChoice loop = LoopChoice::engine);
void check_loop_case(const LoopEndCase& c);

// The engine with the vector kernels and with their scalar twins, and the
// byte loop it replaced.
constexpr LoopChoice every_loop[] = {LoopChoice::engine, LoopChoice::engine_scalar, LoopChoice::byte_loop};

// A run of the words on the input through every loop, and what it must leave.
struct EveryLoopRow {
    std::string name;
    std::vector<std::string> words;
    std::string input;
    std::string output;
    vok::Count cr_converted = 0;
    vok::Count cr_removed = 0;
};

// Rows of cuts and of d without a cut: every byte not written is cut, unless
// a conversion wrote or kept off one. No row may end the run or write a line.
void check_every_loop(const std::vector<EveryLoopRow>& rows);

// A run of the loop on parsed words whose output refuses a byte, behind a
// one-byte buffer: the put of the byte after it hands the refused one over,
// or, when it is the last, the close of the output does.
struct RefusedWriteCase {
    std::vector<std::string> words;
    std::string input;
    long refused;        // the output offset the stream refuses
    std::string output;  // what reached the output before
    std::string messages = "write error happend\n";
};

// The run must end with the messages and status 1, the output as the case
// says and every counter as the reference filter leaves it.
void check_refused_write(const RefusedWriteCase& c);

}  // namespace vok_test
