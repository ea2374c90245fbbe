// What reaches the output: cut codes, the control-code preset, line-end
// conversions, and the same bytes whether written to a file or to stdout.
#include <algorithm>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;
using namespace std::string_literals;

namespace {

struct FilterCase {
    std::string option;  // the option word under test; none when empty
    std::string input;
    std::string output;
    int status;
};

// option, input, output, status
const std::vector<FilterCase> filter_cases = {
    {"", "", "", 0},
    {"", "A", "A", 0},
    {"/x41", "A", "", 1},
    {"/x1b", "\x1b[31mred\x1b[0m\n", "[31mred[0m\n", 1},
    {"/x1b", "plain text\r\n", "plain text\r\n", 0},
    {"/x1b/x7f", "a\x7f\x1b" "b\x1b", "ab", 1},
    {"/x00", "\0a\0\0"s, "a", 1},
    {"/xff", "\xff\xfe\xff", "\xfe", 1},
    {"/_", "\ta\x1b[0m\x07\x08\r\n\x7f\xff\x1a", "\ta\x1b[0m\r\n", 1},
    {"/_", "tab\tand\r\nlines\n", "tab\tand\r\nlines\n", 0},
    {"/_/x1b", "\x1b[0m\x0c", "[0m", 1},
    {"/_", "\x1b", "\x1b", 0},
    {"/_", "\xff", "", 1},
    // A lone byte has no look-ahead partner: a lead byte goes through the byte step alone.
    {"/s", "\x82", "", 1},
    {"/l", "", "", 0},
    {"/l", "\n", "\r\n", 0},
    {"/l", "a\nb\n", "a\r\nb\r\n", 0},
    {"/l", "\n\n", "\r\n\r\n", 0},
    {"/l", "\r", "\r", 0},
    {"/r", "\r", "\r\n", 0},
    {"/r", "a\r", "a\r\n", 0},
    {"/r", "a\rb", "a\r\nb", 0},
    {"/r", "\r\r", "\r\n\r\n", 0},
    {"/r", "\n", "\n", 0},
    {"/lr", "\n\r", "\r\n\r\n", 0},
    {"/lr", "x", "x", 0},
    // A CR/LF pair is never doubled.
    {"/l", "\r\n", "\r\n", 0},
    {"/r", "\r\n", "\r\n", 0},
    {"/lr", "\r\n", "\r\n", 0},
    {"/l", "\n\r\n", "\r\n\r\n", 0},
    {"/r", "\r\r\n", "\r\n\r\n", 0},
    {"/r", "\r\n\n", "\r\n\n", 0},
    {"/lr", "a\r\nb\nc\rd\r", "a\r\nb\r\nc\r\nd\r\n", 0},
    // A byte cut between CR and LF leaves them a pair.
    {"/r/x41", "\rA\n", "\r\n", 1},
    {"/l/x41", "\rA\n", "\r\n", 1},
    {"/lr/x41", "\rAA\nA\rA", "\r\n\r\n", 1},
    // A cut line end is not converted, but the other half of its pair may be.
    {"/l/x0a", "a\nb", "ab", 1},
    {"/r/x0d", "a\r\nb", "a\nb", 1},
    {"/r/x0a", "a\r\nb", "a\r\nb", 1},
    {"/l/x0d", "a\r\nb", "a\r\nb", 1},
};

std::string case_name(const FilterCase& c) {
    return (c.option.empty() ? "no option" : c.option) + " on " + testing::PrintToString(c.input);
}

// The case's option word, if any, before the given words.
std::vector<std::string> words(const FilterCase& c, std::vector<std::string> rest) {
    if (!c.option.empty()) rest.insert(rest.begin(), c.option);
    return rest;
}

}  // namespace

TEST(Filtering, OutputFileHoldsTheKeptBytes) {
    for (const FilterCase& c : filter_cases) {
        check_scenario({case_name(c), words(c, {"/q", "in", "out"}), {{"in", c.input}}, "", c.status, "", "",
                        {{"in", c.input}, {"out", c.output}}});
    }
}

TEST(Filtering, StdoutGetsTheSameBytesAsAFile) {
    for (const FilterCase& c : filter_cases) {
        check_scenario({case_name(c), words(c, {"/o", "in"}), {{"in", c.input}}, "", c.status, "", c.output,
                        {{"in", c.input}}});
    }
}

TEST(Filtering, StdinToStdout) {
    for (const FilterCase& c : filter_cases) {
        check_scenario({case_name(c), words(c, {"/io"}), {}, c.input, c.status, "", c.output, {}});
    }
}

TEST(Filtering, ControlPresetOnEveryByteValue) {
    std::string all;
    for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
    const std::vector<int> removed = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0B,
                                      0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                      0x17, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F, 0xFF};
    std::string kept;
    for (int v = 0; v < 256; ++v) {
        if (std::find(removed.begin(), removed.end(), v) == removed.end()) kept += static_cast<char>(v);
    }
    ASSERT_EQ(kept.size(), 226u);
    check_scenario({"all 256 values", {"/_", "in", "out"}, {{"in", all}}, "", 1,
                    "in                256 bytes,      0 CR/LF,      1 CR,      1 LF\n"
                    "out               226 bytes,      0 CR/LF,      1 CR,      1 LF\n"
                    "\n30 specified characters deleted in 'in'\n",
                    "", {{"in", all}, {"out", kept}}});
}
