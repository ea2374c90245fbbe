// What the in-process unit tests share beside the filter kit: a clean state
// around each test, the command line parsed from words, and readable checks.
#pragma once

#include <gtest/gtest.h>

#include <map>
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

// A run of the loop on parsed words, and everything it must leave.
struct LoopCase {
    std::vector<std::string> words;
    std::string input;
    std::string output;
    vok::LineTally in, out;          // out before the summary raises counts below 0
    std::map<int, vok::Count> cuts;  // code_counts; cut_count is their sum
    struct {
        vok::Count cr = 0, lf = 0;
    } converted = {};
    std::string action_lines = "";  // what @ writes
    int prev_in = -1, prev_out = -1;  // -1: not part of the case
};

// Parses the words, runs the loop over the input and holds output, every
// counter and the per-action lines against the case.
void check_loop_case(const LoopCase& c);

// A run of the loop on parsed words whose output refuses a byte.
struct RefusedWriteCase {
    std::vector<std::string> words;
    std::string input;
    long refused;        // the output offset the stream refuses
    std::string output;  // what reached the output before
};

// The run must end with "write error happend" and status 1, the output as
// the case says and every counter as the reference filter leaves it.
void check_refused_write(const RefusedWriteCase& c);

}  // namespace vok_test
