// The cut tables and the per-byte step: counters, conversions, output and per-action lines.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;

struct StepCase {
    const char* name;
    std::function<void()> setup;  // sets run_options fields and marks codes
    std::string input;
    std::string output;
    vok::LineTally in, out;  // out before the summary raises negative counts
    vok::Count cut_count;
    std::map<int, vok::Count> code_counts;
    vok::Count cr_converted, lf_converted;
    std::string action_lines;  // what @ writes to the standard error stream
};

enum class Feed { byte_by_byte, whole_loop };

// Feeds the input through filter_byte one byte at a time, or through the run's
// filtering loop (which must behave the same without a kanji mode), and holds
// everything the step touched against the case.
void check_step_fed(const StepCase& c, Feed feed) {
    SCOPED_TRACE(feed == Feed::byte_by_byte ? "filter_byte" : "run_filter_loop");
    reset_state();
    MemoryOutput out;
    vok::output_stream = out.stream();
    c.setup();
    vok::Count cut_results = 0;
    const std::string err = captured_stderr([&] {
        if (feed == Feed::byte_by_byte) {
            for (unsigned char b : c.input) cut_results += vok::filter_byte(b) ? 1 : 0;
        } else {
            MemoryInput in(c.input);
            vok::input_stream = in.stream();
            vok::run_filter_loop();
            vok::input_stream = stdin;
        }
    });
    EXPECT_EQ(hex_bytes(out.bytes()), hex_bytes(c.output)) << "output bytes";
    expect_tally(vok::filter_state.in_tally, c.in, "in");
    expect_tally(vok::filter_state.out_tally, c.out, "out");
    EXPECT_EQ(vok::filter_state.cut_count, c.cut_count) << "cut_count";
    if (feed == Feed::byte_by_byte) {
        EXPECT_EQ(cut_results, c.cut_count) << "filter_byte results that said cut";
    }
    expect_code_counts(c.code_counts);
    EXPECT_EQ(vok::filter_state.cr_converted, c.cr_converted) << "cr_converted";
    EXPECT_EQ(vok::filter_state.lf_converted, c.lf_converted) << "lf_converted";
    EXPECT_EQ(err, c.action_lines) << "per-action lines";
    vok::output_stream = stdout;
}

void check_step(const StepCase& c) {
    SCOPED_TRACE(c.name);
    check_step_fed(c, Feed::byte_by_byte);
    check_step_fed(c, Feed::whole_loop);
}

// Option setups, each with the output enabled unless its name says otherwise.
std::function<void()> with(std::function<void(vok::RunOptions&)> set, std::vector<int> marks = {}) {
    return [=] {
        vok::run_options.output_enabled = true;
        set(vok::run_options);
        for (int v : marks) vok::mark_code(v);
    };
}
void plain(vok::RunOptions&) {}
void lf_to_crlf(vok::RunOptions& o) { o.convert_lf = true; }
void cr_to_crlf(vok::RunOptions& o) { o.convert_cr = true; }
void both_to_crlf(vok::RunOptions& o) { o.convert_cr = o.convert_lf = true; }
void actions(vok::RunOptions& o) { o.report_actions = true; }
void actions_lf(vok::RunOptions& o) { o.report_actions = o.convert_lf = true; }
void actions_cr(vok::RunOptions& o) { o.report_actions = o.convert_cr = true; }
void no_output(vok::RunOptions& o) { o.output_enabled = false; }
void no_output_lf(vok::RunOptions& o) { o.output_enabled = false; o.convert_lf = true; }
void control_codes(vok::RunOptions& o) { o.active_table = &vok::control_table; }
void kanji_mask(vok::RunOptions& o) { o.active_table = &vok::mask_table; }

class ByteStep : public InProcessTest {};

TEST_F(ByteStep, CountsLineEndsOnBothSides) {
    const std::vector<StepCase> cases = {
        {"plain CR LF text", with(plain), "A\r\nB", "A\r\nB", {4, 1, 0, 0}, {4, 1, 0, 0}, 0, {}, 0, 0, ""},
        {"lone CRs and LFs", with(plain), "\r\rA\n\n\r", "\r\rA\n\n\r", {6, 0, 3, 2}, {6, 0, 3, 2}, 0, {}, 0, 0,
         ""},
        {"LF CR is no pair", with(plain), "\n\r", "\n\r", {2, 0, 1, 1}, {2, 0, 1, 1}, 0, {}, 0, 0, ""},
        {"x0a on CR LF: the pair counts on the input only", with(plain, {0x0A}), "\r\n", "\r", {2, 1, 0, 0},
         {1, 0, 1, 0}, 1, {{0x0A, 1}}, 0, 0, ""},
        {"a cut CR before LF: input pair, output lone LF", with(plain, {0x0D}), "\r\n", "\n", {2, 1, 0, 0},
         {1, 0, 0, 1}, 1, {{0x0D, 1}}, 0, 0, ""},
        // a cut byte between CR and LF breaks the input pair but not the output one
        {"cut byte between CR and LF", with(plain, {0x41}), "\rA\n", "\r\n", {3, 0, 1, 1}, {2, 1, 0, 0}, 1,
         {{0x41, 1}}, 0, 0, ""},
    };
    for (const StepCase& c : cases) check_step(c);
}

TEST_F(ByteStep, ConvertsLineEndsIntoPairs) {
    const std::vector<StepCase> cases = {
        {"l on CR LF", with(lf_to_crlf), "\r\n", "\r\r\n", {2, 1, 0, 0}, {3, 2, 0, -1}, 0, {}, 0, 1, ""},
        {"r on CR LF", with(cr_to_crlf), "\r\n", "\r\n\n", {2, 1, 0, 0}, {3, 2, -1, 0}, 0, {}, 1, 0, ""},
        {"l on LF", with(lf_to_crlf), "\n", "\r\n", {1, 0, 0, 1}, {2, 1, 0, 0}, 0, {}, 0, 1, ""},
        {"r on CR", with(cr_to_crlf), "\r", "\r\n", {1, 0, 1, 0}, {2, 1, 0, 0}, 0, {}, 1, 0, ""},
        {"l and r on CR LF", with(both_to_crlf), "\r\n", "\r\n\r\n", {2, 1, 0, 0}, {4, 3, -1, -1}, 0, {}, 1, 1,
         ""},
        // after a converted CR, prev_out is still CR, so the next LF pairs with it too
        {"r on CR CR LF", with(cr_to_crlf), "\r\r\n", "\r\n\r\n\n", {3, 1, 1, 0}, {5, 3, -1, 0}, 0, {}, 2, 0,
         ""},
        {"l leaves a cut LF alone", with(lf_to_crlf, {0x0A}), "A\n", "A", {2, 0, 0, 1}, {1, 0, 0, 0}, 1,
         {{0x0A, 1}}, 0, 0, ""},
    };
    for (const StepCase& c : cases) check_step(c);
}

TEST_F(ByteStep, WritesNothingWithoutOutputButStillCounts) {
    const std::vector<StepCase> cases = {
        {"x41 without output", with(no_output, {0x41}), "ABA", "", {3, 0, 0, 0}, {1, 0, 0, 0}, 2, {{0x41, 2}},
         0, 0, ""},
        {"l without output", with(no_output_lf), "\n", "", {1, 0, 0, 1}, {2, 1, 0, 0}, 0, {}, 0, 1, ""},
    };
    for (const StepCase& c : cases) check_step(c);
}

TEST_F(ByteStep, CutsByTheTableInForce) {
    const std::string probe("\x00\x09\x0A\x0D\x1B\x1F\x20\x7E\x7F\x80\xA0\xA1\xDF\xE0\xFF", 15);
    const std::vector<StepCase> cases = {
        {"base table keeps everything", with(plain), probe, probe, {15, 0, 1, 1}, {15, 0, 1, 1}, 0, {}, 0, 0, ""},
        {"control table", with(control_codes), probe,
         std::string("\x09\x0A\x0D\x1B\x20\x7E\x80\xA0\xA1\xDF\xE0", 11), {15, 0, 1, 1}, {11, 0, 1, 1}, 4,
         {{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0xFF, 1}}, 0, 0, ""},
        {"mask table", with(kanji_mask), probe, std::string("\x09\x0A\x0D\x1B\x20\x7E\xA1\xDF", 8),
         {15, 0, 1, 1}, {8, 0, 1, 1}, 7,
         {{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0x80, 1}, {0xA0, 1}, {0xE0, 1}, {0xFF, 1}}, 0, 0, ""},
    };
    for (const StepCase& c : cases) check_step(c);
}

TEST_F(ByteStep, ReportsEachActionWithLineAndOffset) {
    const std::string offset26 = std::string(26, 'a') + "\n";
    const std::vector<StepCase> cases = {
        {"ESC as the very first byte", with(actions, {0x1B}), "\x1B" "A", "A", {2, 0, 0, 0}, {1, 0, 0, 0}, 1,
         {{0x1B, 1}}, 0, 0, "1 : 1Bh at 1 th line; 0 (0) th character\n"},
        // the cut LF is lone and already counted when its line is written
        {"x0a on A LF", with(actions, {0x0A}), "A\n", "A", {2, 0, 0, 1}, {1, 0, 0, 0}, 1, {{0x0A, 1}}, 0, 0,
         "1 : 0Ah at 2 th line; 1 (1) th character\n"},
        {"cuts after lone LFs", with(actions, {0x1B}), "\x1B\n\x1B\n\x1B", "\n\n", {5, 0, 0, 2}, {2, 0, 0, 2}, 3,
         {{0x1B, 3}}, 0, 0,
         "1 : 1Bh at 1 th line; 0 (0) th character\n"
         "2 : 1Bh at 2 th line; 2 (2) th character\n"
         "3 : 1Bh at 3 th line; 4 (4) th character\n"},
        // CR LF lines never advance the line figure
        {"cuts in CR LF lines", with(actions, {0x41}), "A\r\nBA\r\n", "\r\nB\r\n", {7, 2, 0, 0}, {5, 2, 0, 0}, 2,
         {{0x41, 2}}, 0, 0,
         "1 : 41h at 1 th line; 0 (0) th character\n"
         "2 : 41h at 1 th line; 4 (4) th character\n"},
        {"kept LF at offset 26", with(actions_lf), offset26, std::string(26, 'a') + "\r\n", {27, 0, 0, 1},
         {28, 1, 0, 0}, 0, {}, 0, 1, "0Ah at 26 (1A) th character : convert LF to CR/LF\n"},
        {"kept CR at offset 0 and 11", with(actions_cr), "\r" + std::string(10, 'b') + "\r",
         "\r\n" + std::string(10, 'b') + "\r\n", {12, 0, 2, 0}, {14, 2, 0, 0}, 0, {}, 2, 0,
         "0Dh at 0 (0) th character : convert CR to CR/LF\n"
         "0Dh at 11 (B) th character : convert CR to CR/LF\n"},
        {"no lines without @", with(lf_to_crlf, {0x41}), "A\n", "\r\n", {2, 0, 0, 1}, {2, 1, 0, 0}, 1,
         {{0x41, 1}}, 0, 1, ""},
    };
    for (const StepCase& c : cases) check_step(c);
}

struct ByteRange {
    int first, last;
};

void expect_table(const vok::CutTable& table, const std::vector<ByteRange>& cut, const char* name) {
    for (int v = 0; v < 256; ++v) {
        bool in_range = false;
        for (const ByteRange& r : cut) in_range = in_range || (v >= r.first && v <= r.last);
        EXPECT_EQ(table.entry[v], in_range ? 1 : 0) << name << " entry " << std::hex << v;
    }
}

TEST_F(ByteStep, TablesStartWithTheListedEntries) {
    expect_table(vok::base_table, {}, "base_table");
    expect_table(vok::control_table, {{0x00, 0x08}, {0x0B, 0x0C}, {0x0E, 0x1A}, {0x1C, 0x1F}, {0x7F, 0x7F}, {0xFF, 0xFF}},
                 "control_table");
    expect_table(vok::mask_table, {{0x00, 0x08}, {0x0B, 0x0C}, {0x0E, 0x1A}, {0x1C, 0x1F}, {0x7F, 0xA0}, {0xE0, 0xFF}},
                 "mask_table");
}

TEST_F(ByteStep, MarkCodeSetsAllThreeTablesAndResetUndoesIt) {
    vok::mark_code(0x41);
    vok::mask_escape();
    EXPECT_EQ(vok::base_table.entry[0x41], 1);
    EXPECT_EQ(vok::control_table.entry[0x41], 1);
    EXPECT_EQ(vok::mask_table.entry[0x41], 1);
    EXPECT_EQ(vok::mask_table.entry[vok::ESC], 1);
    EXPECT_EQ(vok::base_table.entry[vok::ESC], 0) << "the mask's ESC is the mask's alone";
    EXPECT_EQ(vok::control_table.entry[vok::ESC], 0) << "the mask's ESC is the mask's alone";
    vok::reset_cut_tables();
    EXPECT_EQ(vok::base_table.entry[0x41], 0);
    EXPECT_EQ(vok::mask_table.entry[0x41], 0);
    EXPECT_EQ(vok::mask_table.entry[vok::ESC], 0);
}

}  // namespace
