#include "unit_support.hpp"

#include <cstdlib>

#include "shared/fatal.hpp"
#include "cli/options.hpp"

namespace vok_test {

void exit_for_real(int status) { std::exit(status); }

void InProcessTest::SetUp() {
    reset_state();
    vok::set_exit_routine(throw_instead_of_exit);
}

void InProcessTest::TearDown() {
    reset_state();
    vok::set_exit_routine(exit_for_real);
}

void parse(std::vector<std::string> words) {
    static std::vector<std::string> kept;  // parsed names point into these
    kept = std::move(words);
    std::vector<char*> argv{const_cast<char*>("vok")};
    for (std::string& w : kept) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    vok::parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
}

bool parsed(std::vector<std::string> words) {
    try {
        parse(std::move(words));
    } catch (const ProcessEnded& e) {
        ADD_FAILURE() << "parsing ended the process with status " << e.status;
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text = "vok";
    for (const std::string& w : words) text += " [" + w + "]";
    return text;
}

namespace {

void expect_tally(const vok::LineTally& got, const vok::LineTally& want, const char* side) {
    EXPECT_EQ(got.bytes, want.bytes) << side << " bytes";
    EXPECT_EQ(got.crlf, want.crlf) << side << " crlf";
    EXPECT_EQ(got.cr, want.cr) << side << " cr";
    EXPECT_EQ(got.lf, want.lf) << side << " lf";
}

// Every entry of code_counts: the listed counts, zero for all other codes.
void expect_code_counts(const vok::FilterState& got, const std::map<int, vok::Count>& want) {
    for (int v = 0; v < 256; ++v) {
        const auto it = want.find(v);
        EXPECT_EQ(got.code_counts[v], it == want.end() ? 0 : it->second) << "code_counts " << std::hex << v;
    }
}

}  // namespace

void check_loop_case(const LoopCase& c) {
    SCOPED_TRACE(joined(c.words) + " on " + hex_bytes(c.input));
    reset_state();
    if (!parsed(c.words)) return;
    const Outcome got = run_loop(c.input);
    const vok::FilterState& s = got.state;
    EXPECT_EQ(got.status, -1) << "the run ended";
    EXPECT_EQ(hex_bytes(got.output), hex_bytes(c.output)) << "output bytes";
    expect_tally(s.in_tally, c.in, "in");
    expect_tally(s.out_tally, c.out, "out");
    expect_code_counts(s, c.cuts);
    vok::Count cut_sum = 0;
    for (const auto& cut : c.cuts) cut_sum += cut.second;
    EXPECT_EQ(s.cut_count, cut_sum) << "cut_count";
    EXPECT_EQ(s.cr_converted, c.converted.cr) << "cr_converted";
    EXPECT_EQ(s.lf_converted, c.converted.lf) << "lf_converted";
    EXPECT_EQ(got.messages, c.action_lines) << "per-action lines";
    if (c.prev_in >= 0) {
        EXPECT_EQ(s.prev_in, c.prev_in) << "prev_in";
    }
    if (c.prev_out >= 0) {
        EXPECT_EQ(s.prev_out, c.prev_out) << "prev_out";
    }
}

void check_refused_write(const RefusedWriteCase& c) {
    SCOPED_TRACE(joined(c.words) + " on " + hex_bytes(c.input) + ", refused at " + std::to_string(c.refused));
    reset_state();
    if (!parsed(c.words)) return;
    const FilterSetup setup = setup_in_force();
    StreamFaults faults;
    faults.write_refused = c.refused;
    const Outcome got = run_loop(c.input, faults);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.messages, "write error happend\n");
    EXPECT_EQ(hex_bytes(got.output), hex_bytes(c.output));
    EXPECT_EQ(differences(got, reference_filter(setup, c.input, faults)), "");
}

}  // namespace vok_test
