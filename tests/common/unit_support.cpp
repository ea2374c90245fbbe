/*
 * Builds test rows and runs them through the filter loop in this process, then compares output,
 * counters and messages with what the row says. Every check takes the same path: clear the state
 * the program's code shares, parse the row's words into it, run the loop on the input, and compare
 * the outcome. The order matters because options left by an earlier row would otherwise leak into
 * the next. Parsing relies on the exit routine that the fixture installs, which turns an exit into
 * an exception the checks can report.
 */
#include "unit_support.hpp"

#include <cstdlib>
#include <sstream>

#include "shared/fatal.hpp"
#include "cli/options.hpp"

namespace vok_test {

// Put back by TearDown, so that an exit asked for outside a test ends the process again and does
// not throw where nothing catches it.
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
    // Replacing the words invalidates the names an earlier parse left behind, so state from one
    // parse must not be read after the next.
    kept = std::move(words);
    std::vector<char*> argv{const_cast<char*>("vok")};
    for (std::string& w : kept) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    // The closing null is not counted: two words make four pointers and an argc of 3.
    vok::parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
}

bool parsed(std::vector<std::string> words) {
    try {
        parse(std::move(words));
    } catch (const ProcessEnded& e) {
        // ADD_FAILURE records the failure but does not stop the test, so callers must look at the
        // result and skip the run themselves.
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

LoopCase loop(std::vector<std::string> words, std::string input) {
    LoopCase c;
    c.words = std::move(words);
    c.input = std::move(input);
    return c;
}

// Like the other setters, returns the same object, so a row can chain them in any order; a second
// call replaces the earlier value.
LoopCase& LoopCase::gives(std::string bytes) {
    output = std::move(bytes);
    return *this;
}

LoopCase& LoopCase::in(std::string tally) {
    in_tally = std::move(tally);
    return *this;
}

LoopCase& LoopCase::out(std::string tally) {
    out_tally = std::move(tally);
    return *this;
}

LoopCase& LoopCase::cuts(std::map<int, vok::Count> counts) {
    code_counts = std::move(counts);
    return *this;
}

LoopCase& LoopCase::converted(vok::Count cr, vok::Count lf) {
    cr_converted = cr;
    lf_converted = lf;
    return *this;
}

LoopCase& LoopCase::removed(vok::Count crs) {
    cr_removed = crs;
    return *this;
}

LoopCase& LoopCase::action_lines(std::string text) {
    lines = std::move(text);
    return *this;
}

// Copies the case as it stands, so it comes last in a chain: the result has no setters.
LoopEndCase LoopCase::ends_with_prev(int prev_in, int prev_out) const { return {*this, prev_in, prev_out}; }

namespace {

// "bytes crlf cr lf" as four whole numbers, or a failure of the test that names the text.
bool read_tally(const std::string& text, const char* side, vok::LineTally& tally) {
    if (text.empty()) {
        ADD_FAILURE() << "the row gives no " << side << " tally";
        return false;
    }
    std::istringstream words(text);
    vok::Count n[4];
    bool ok = true;
    for (vok::Count& v : n) ok = ok && static_cast<bool>(words >> v);
    std::string rest;
    // Exactly four numbers pass: "4 1 0" fails at the fourth read, and "4 1 0 0 7" fails because a
    // fifth word is left.
    if (!ok || words >> rest) {
        ADD_FAILURE() << side << " tally \"" << text << "\" is not four whole numbers: bytes, CR/LF, CR, LF";
        return false;
    }
    // The numbers fill the members by position, so "4 1 0 0" means 4 bytes and 1 CR/LF only while
    // the members keep this order.
    tally = {n[0], n[1], n[2], n[3]};
    return true;
}

void expect_tally(const vok::LineTally& got, const std::string& text, const char* side) {
    vok::LineTally want;
    if (!read_tally(text, side, want)) return;
    EXPECT_EQ(got.bytes, want.bytes) << side << " bytes";
    EXPECT_EQ(got.crlf, want.crlf) << side << " crlf";
    EXPECT_EQ(got.cr, want.cr) << side << " cr";
    EXPECT_EQ(got.lf, want.lf) << side << " lf";
}

// Every entry of code_counts: the listed counts, zero for all other codes.
void expect_code_counts(const vok::FilterState& got, const std::map<int, vok::Count>& want) {
    // Goes through all codes, not just the listed ones, so that a cut the row did not expect also
    // fails.
    for (int v = 0; v < 256; ++v) {
        const auto it = want.find(v);
        EXPECT_EQ(got.code_counts[v], it == want.end() ? 0 : it->second) << "code_counts " << std::hex << v;
    }
}

// The run of the case and every check but prev_in and prev_out; the state it
// left, or nothing when the words did not parse.
std::optional<vok::FilterState> run_loop_case(const LoopCase& c, LoopChoice loop = LoopChoice::engine) {
    reset_state();
    if (!parsed(c.words)) return std::nullopt;
    const Outcome got = run_loop(c.input, {}, loop);
    const vok::FilterState& s = got.state;
    // A status of -1 stands for a run that came to its end without ending the process; a refused
    // write gives 1 instead.
    EXPECT_EQ(got.status, -1) << "the run ended";
    if (c.output) {
        EXPECT_EQ(hex_bytes(got.output), hex_bytes(*c.output)) << "output bytes";
    } else {
        // An unset output is an error in the row, distinct from gives(""), which expects a run
        // that writes nothing.
        ADD_FAILURE() << "the row gives no output";
    }
    expect_tally(s.in_tally, c.in_tally, "in");
    expect_tally(s.out_tally, c.out_tally, "out");
    expect_code_counts(s, c.code_counts);
    // The total is a counter of its own in the state, so it is held against the sum: cuts of 1 and
    // 2 must leave 3.
    vok::Count cut_sum = 0;
    for (const auto& cut : c.code_counts) cut_sum += cut.second;
    EXPECT_EQ(s.cut_count, cut_sum) << "cut_count";
    EXPECT_EQ(s.cr_converted, c.cr_converted) << "cr_converted";
    EXPECT_EQ(s.lf_converted, c.lf_converted) << "lf_converted";
    EXPECT_EQ(s.cr_removed, c.cr_removed) << "cr_removed";
    EXPECT_EQ(got.messages, c.lines) << "per-action lines";
    return s;
}

std::string traced(const LoopCase& c) { return joined(c.words) + " on " + hex_bytes(c.input); }

}  // namespace

void check_loop_case(const LoopCase& c, LoopChoice loop) {
    SCOPED_TRACE(traced(c) + " through " + loop_name(loop));
    run_loop_case(c, loop);
}

void check_loop_case(const LoopEndCase& c) {
    SCOPED_TRACE(traced(c.run));
    const std::optional<vok::FilterState> s = run_loop_case(c.run);
    // The parse failure is already recorded, and there is no state to compare.
    if (!s) return;
    EXPECT_EQ(s->prev_in, c.prev_in) << "prev_in";
    EXPECT_EQ(s->prev_out, c.prev_out) << "prev_out";
}

void check_every_loop(const std::vector<EveryLoopRow>& rows) {
    for (const EveryLoopRow& row : rows) {
        for (LoopChoice loop : every_loop) {
            SCOPED_TRACE(row.name + ": " + joined(row.words) + " through " + loop_name(loop));
            reset_state();
            // Leaves the whole check, so the remaining rows and loops are not run after a parse
            // failure.
            if (!parsed(row.words)) return;
            const Outcome got = run_loop(row.input, {}, loop);
            EXPECT_EQ(got.status, -1);
            EXPECT_EQ(got.messages, "");
            EXPECT_EQ(hex_bytes(got.output), hex_bytes(row.output));
            const vok::FilterState& s = got.state;
            EXPECT_EQ(s.cr_converted, row.cr_converted);
            EXPECT_EQ(s.cr_removed, row.cr_removed);
            // Solves output = input - cuts + added bytes - removed CRs for the cuts. With "A\r\nB"
            // cut to "\nB" by removing the A and the CR, 4 - 2 + 0 - 1 leaves 1 cut.
            EXPECT_EQ(s.cut_count, static_cast<vok::Count>(row.input.size() - row.output.size()) + s.cr_converted -
                                       s.cr_removed);
            EXPECT_EQ(s.out_tally.bytes, static_cast<vok::Count>(row.output.size()));
        }
    }
}

void check_refused_write(const RefusedWriteCase& c) {
    SCOPED_TRACE(joined(c.words) + " on " + hex_bytes(c.input) + ", refused at " + std::to_string(c.refused));
    reset_state();
    if (!parsed(c.words)) return;
    // Taken after the parse and before the run, so that the reference filter starts from the same
    // settings as the loop.
    const FilterSetup setup = setup_in_force();
    StreamFaults faults;
    faults.write_refused = c.refused;
    faults.output_buffer = 1;
    const Outcome got = run_loop(c.input, faults);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.messages, c.messages);
    EXPECT_EQ(hex_bytes(got.output), hex_bytes(c.output));
    // The reference gets the same faults, so both stop at the same refused byte; an empty text
    // means no difference.
    EXPECT_EQ(differences(got, reference_filter(setup, c.input, faults)), "");
}

}  // namespace vok_test
