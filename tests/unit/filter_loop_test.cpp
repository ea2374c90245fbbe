// filter_loop: the compiled loops against the reference filter written from
// the rules, on every short input over the bytes that matter in every mode and
// option set, over the bytes of escape sequences and line ends in every setup
// of e and d, and on random longer inputs with failing reads and refused writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filter/span_scan.hpp"
#include "input_sizes.hpp"
#include "kernel_sets.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;
using vok::BUFFER_BYTES;

// What a set of outcomes exercised, so that a generator that stopped reaching a path shows.
struct Reach {
    long pairs = 0, cuts = 0, conversions = 0, action_lines = 0, write_failures = 0, read_failures = 0;
    long sequences = 0, removals = 0;

    void add(const Outcome& o) {
        const vok::FilterState& s = o.state;
        pairs += o.pairs > 0;
        sequences += o.sequences > 0;
        removals += s.cr_removed > 0;
        cuts += s.cut_count > 0;
        conversions += s.lf_converted + s.cr_converted > 0;
        action_lines += o.messages.find(" th character") != std::string::npos;
        write_failures += o.messages.find("write error happend") != std::string::npos;
        read_failures += o.messages.find("read error happened") != std::string::npos;
    }

    void expect_all(bool with_faults) const {
        EXPECT_GT(pairs, 0);
        EXPECT_GT(cuts, 0);
        EXPECT_GT(conversions, 0);
        EXPECT_GT(action_lines, 0);
        if (with_faults) {
            EXPECT_GT(write_failures, 0);
            EXPECT_GT(read_failures, 0);
        }
    }

    void expect_sequences_and_removals() const {
        EXPECT_GT(sequences, 0);
        EXPECT_GT(removals, 0);
    }
};

// Runs the case through the loop and the reference; true when they agree,
// else one failure with the differences.
bool agrees(LoopChoice loop, const FilterSetup& setup, const std::string& input, const StreamFaults& faults,
            Reach& reach) {
    const Outcome want = reference_filter(setup, input, faults);
    const Outcome got = run_loop(setup, input, faults, loop);
    const std::string diff = differences(got, want);
    reach.add(want);
    if (diff.empty()) return true;
    ADD_FAILURE() << loop_name(loop) << ": " << describe(setup) << " on " << hex_bytes(input) << " ("
                  << describe(faults) << "):\n"
                  << diff;
    return false;
}

// Each case runs through the engine with the vector kernels and with their
// scalar twins, and through the byte loop it replaced.
class FilterLoop : public InProcessTest, public ::testing::WithParamInterface<LoopChoice> {};

std::string loop_test_name(const ::testing::TestParamInfo<LoopChoice>& info) {
    const char* const names[] = {"vector", "scalar", "byte_loop"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Loops, FilterLoop,
                         ::testing::Values(LoopChoice::engine, LoopChoice::engine_scalar, LoopChoice::byte_loop),
                         loop_test_name);

// The bytes that take a path of their own: a plain byte, a code chosen with x,
// CR, LF, ESC, the ends of the byte range, and a first and a second byte of
// each two-byte encoding.
const std::vector<unsigned char> kanji_alphabet = {
    0x20,  // plain in every mode and table
    0x41,  // chosen with x; a JIS byte and a Shift JIS trail
    0x0D, 0x0A, 0x1B, 0x00, 0xFF,
    0x24,  // a JIS byte
    0x82,  // a Shift JIS lead, cut by the mask
    0xA0,  // a Shift JIS trail alone, cut by the mask
    0xA4,  // an EUC byte, a Shift JIS trail
    0x8E,  // the EUC katakana lead, a Shift JIS lead
};

// The bytes at the bounds of the well-formed UTF-8 sequences: the ends of the
// continuation ranges that E0, ED, F0 and F4 narrow, and first bytes of each
// length (E3 as most three-byte characters begin), beside a plain byte, the
// chosen code, CR, LF, ESC and FF.
const std::vector<unsigned char> utf8_alphabet = {
    0x41, 0x0A, 0x0D, 0x1B, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xE0, 0xE3, 0xED, 0xF0, 0xF4, 0xFF,
};

// Every table the command line can put in force, with and without a chosen code.
struct TableSetup {
    TableChoice table;
    bool escape_in_mask;
    bool code_chosen;
};
// table, ESC marked in the mask, 41 chosen
const std::vector<TableSetup> kanji_tables = {
    {TableChoice::base, false, false},   {TableChoice::base, false, true},   {TableChoice::control, false, false},
    {TableChoice::control, false, true}, {TableChoice::mask, false, false},  {TableChoice::mask, true, true},
};
// w puts utf8_table in force, and a later _ control_table
const std::vector<TableSetup> utf8_tables = {
    {TableChoice::utf8, false, false},
    {TableChoice::utf8, false, true},
    {TableChoice::control, false, false},
    {TableChoice::base, false, true},
};

std::vector<vok::KanjiMode> modes_but_utf8() {
    std::vector<vok::KanjiMode> modes;
    for (const vok::ModeRule& rule : vok::mode_rules) {
        if (rule.mode != vok::KanjiMode::utf8) modes.push_back(rule.mode);
    }
    return modes;
}

// An option set the step is compiled for, and e, which it tests as it runs.
struct OptionSet {
    vok::StepFlags flags;
    bool cut_escapes;
};

// Every option set, with or without e and d, which the setups of their own
// alphabet go through.
std::vector<OptionSet> option_sets(bool with_e_and_d) {
    std::vector<OptionSet> sets;
    for (vok::StepFlags flags = 0; flags < vok::STEP_FLAG_SETS; ++flags) {
        if (!with_e_and_d && (flags & vok::CRLF_TO_LF)) continue;
        sets.push_back({flags, false});
        if (with_e_and_d) sets.push_back({flags, true});
    }
    return sets;
}

// Every setup of the modes and tables, in each option set, with the output on or off.
std::vector<FilterSetup> every_setup(const std::vector<vok::KanjiMode>& modes, const std::vector<TableSetup>& tables,
                                     const std::vector<OptionSet>& sets = option_sets(false)) {
    std::vector<FilterSetup> setups;
    for (vok::KanjiMode mode : modes) {
        for (const TableSetup& t : tables) {
            for (const auto& [flags, cut_escapes] : sets) {
                FilterSetup s;
                s.mode = mode;
                s.table = t.table;
                s.escape_in_mask = t.escape_in_mask;
                if (t.code_chosen) s.codes = {0x41};
                s.output_enabled = (flags & vok::WRITE) != 0;
                s.report_actions = (flags & vok::REPORT) != 0;
                s.convert_lf = (flags & vok::LF_TO_CRLF) != 0;
                s.convert_cr = (flags & vok::CR_TO_CRLF) != 0;
                s.cut_escapes = cut_escapes;
                s.convert_crlf = (flags & vok::CRLF_TO_LF) != 0;
                setups.push_back(s);
            }
        }
    }
    return setups;
}

std::vector<FilterSetup> every_kanji_setup() { return every_setup(modes_but_utf8(), kanji_tables); }
std::vector<FilterSetup> every_utf8_setup() { return every_setup({vok::KanjiMode::utf8}, utf8_tables); }

// The bytes at the bounds of the escape sequences' rules: ESC; [, ] and P,
// which begin a CSI and two kinds of control string; the backslash of the
// terminator ESC \ and BEL, the other; CR and LF, which end a control string
// before them and break any other sequence; 30, a parameter byte and the
// lowest final byte of the other sequences; 40 and 7E, the bounds of the
// final bytes of a CSI; 80, which fits no rule. In JIS text most of them are
// bytes of pairs too.
const std::vector<unsigned char> escape_alphabet = {
    0x1B, '[', ']', 'P', '\\', 0x07, 0x0D, 0x0A, 0x30, 0x40, 0x7E, 0x80,
};

// The bytes of the rules that terminals add: NUL and DEL, fill inside a
// sequence that is not a string, and CAN and SUB, which end any sequence;
// with ESC, [ and ] (which also complete a CSI), the intermediate 20, and CR
// and LF for the conversions around them. The control-code table cuts the
// four, the base table keeps them.
const std::vector<unsigned char> fill_and_cancel_alphabet = {
    0x1B, '[', ']', 0x00, 0x7F, 0x18, 0x1A, 0x20, 0x0D, 0x0A,
};

// e and d in every option set, in the base and control-code tables (which
// keep and cut BEL) and in the JIS and UTF-8 modes.
std::vector<FilterSetup> every_setup_of_e_and_d() {
    const std::vector<OptionSet> all = option_sets(true);
    std::vector<FilterSetup> setups =
        every_setup({vok::KanjiMode::none}, {{TableChoice::base, false, false}, {TableChoice::control, false, false}},
                    all);
    for (const FilterSetup& s : every_setup({vok::KanjiMode::jis}, {{TableChoice::mask, false, false}}, all)) {
        setups.push_back(s);
    }
    for (const FilterSetup& s : every_setup({vok::KanjiMode::utf8}, {{TableChoice::utf8, false, false}}, all)) {
        setups.push_back(s);
    }
    return setups;
}

// Where the tests run many times slower, the inputs are one byte shorter.
std::size_t longest_input() { return vok_test::small_inputs() ? 3 : 4; }

// Every input of up to longest_input() bytes over the alphabet, in every setup,
// read in blocks of one to three bytes in turn, so that the ends of the input
// buffer fall at every place of a multi-byte character or escape sequence.
Reach compare_every_short_input(LoopChoice loop, const std::vector<unsigned char>& alphabet,
                                const std::vector<FilterSetup>& setups) {
    Reach reach;
    std::string input;
    std::vector<std::size_t> digits;
    StreamFaults faults;
    const std::size_t longest = longest_input();
    for (std::size_t length = 0; length <= longest; ++length) {
        digits.assign(length, 0);
        for (;;) {
            input.clear();
            for (std::size_t d : digits) input.push_back(static_cast<char>(alphabet[d]));
            faults.input_buffer = faults.input_buffer % 3 + 1;
            for (const FilterSetup& s : setups) {
                if (!agrees(loop, s, input, faults, reach)) return reach;  // one case's differences are enough to read
            }
            std::size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
            if (i == length) break;
        }
    }
    reach.expect_all(false);
    return reach;
}

TEST_P(FilterLoop, EveryShortInputOverTheBytesThatMatterInEveryKanjiSetup) {
    compare_every_short_input(GetParam(), kanji_alphabet, every_kanji_setup());
}

TEST_P(FilterLoop, EveryShortInputOverTheUtf8BoundsInEveryUtf8Setup) {
    compare_every_short_input(GetParam(), utf8_alphabet, every_utf8_setup());
}

TEST_P(FilterLoop, EveryShortInputOverTheEscapeBytesInEverySetupOfEAndD) {
    compare_every_short_input(GetParam(), escape_alphabet, every_setup_of_e_and_d()).expect_sequences_and_removals();
}

TEST_P(FilterLoop, EveryShortInputOverTheFillAndCancelBytesInEverySetupOfEAndD) {
    compare_every_short_input(GetParam(), fill_and_cancel_alphabet, every_setup_of_e_and_d())
        .expect_sequences_and_removals();
}

// Short inputs with each output byte refused in turn behind a one- and a
// two-byte buffer, and each read failing in turn.
TEST_P(FilterLoop, EveryRefusedWriteAndFailedReadOfShortInputs) {
    struct Inputs {
        std::vector<FilterSetup> setups;
        std::vector<std::string> inputs;
    };
    const Inputs cases[] = {
        {every_kanji_setup(), {"A\r\n", "\r\n\x1B", "\x82\xA0\r", "\xA4\xA2\n", "$B\r\n", "\x8E\xB1\x82"}},
        // whole sequences of each length, and sequences that break off at each place
        {every_utf8_setup(),
         {"\xC3\xA9\r", "\xE3\x81\x82\n", "\xF0\x9F\x98\x80\r\n", "\xE3\x81" "A\r", "\xF0\x9F\x98\n",
          "\xED\xA0\x80"}},
        // sequences whole and broken, CRs withheld before an LF, a sequence, a pair or the end
        {every_setup_of_e_and_d(), {"\r\x1B[1m\n", "A\r\x1B]t\x07\r", "\x1B(\r\r\n", "\r[]\n"}},
    };
    Reach reach;
    for (const Inputs& c : cases) {
        for (const FilterSetup& s : c.setups) {
            for (const std::string& input : c.inputs) {
                for (long at = 0; at <= static_cast<long>(2 * input.size()); ++at) {
                    for (std::size_t buffer : {1, 2}) {
                        StreamFaults write_fault;
                        write_fault.write_refused = at;
                        write_fault.output_buffer = buffer;
                        StreamFaults read_fault;
                        read_fault.read_fails_at = at;
                        read_fault.input_buffer = buffer;
                        if (!agrees(GetParam(), s, input, write_fault, reach) ||
                            !agrees(GetParam(), s, input, read_fault, reach)) {
                            return;
                        }
                    }
                }
            }
        }
    }
    reach.expect_all(true);
    reach.expect_sequences_and_removals();
}

// Random cases from a fixed seed. std::mt19937's output is fixed by the
// standard, so each seed gives the same case everywhere.
class CaseMaker {
public:
    explicit CaseMaker(std::uint32_t seed) : rng_(seed) {}

    void make(std::size_t max_length, FilterSetup& s, std::string& input, StreamFaults& faults) {
        s.mode = vok::mode_rules[pick(static_cast<std::uint32_t>(vok::KANJI_MODES))].mode;
        s.table = static_cast<TableChoice>(pick(4));
        s.escape_in_mask = pick(2) == 0;
        for (std::uint32_t n = pick(4); n > 0; --n) s.codes.push_back(biased_byte());
        s.report_actions = pick(3) == 0;
        s.convert_lf = pick(3) == 0;
        s.convert_cr = pick(3) == 0;
        s.output_enabled = pick(4) != 0;
        s.prev_in = pick(4) == 0 ? vok::CR : 0;
        s.prev_out = pick(4) == 0 ? vok::CR : 0;
        const std::size_t length = pick(static_cast<std::uint32_t>(max_length + 1));
        for (std::size_t i = 0; i < length; ++i) input.push_back(static_cast<char>(biased_byte()));
        if (pick(5) == 0) faults.read_fails_at = pick(static_cast<std::uint32_t>(length + 1));
        if (pick(4) == 0) faults.write_refused = pick(static_cast<std::uint32_t>(2 * length + 2));
        const std::size_t buffers[] = {1, BUFFER_BYTES, 1 + pick(64)};
        faults.output_buffer = buffers[pick(3)];
        // Drawn last, so that the draws above make the cases they made before e and d.
        s.cut_escapes = pick(3) == 0;
        s.convert_crlf = pick(3) == 0;
        if (s.cut_escapes) put_sequences_in(input);
    }

private:
    std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    int in_range(int first, int last) {
        return first + static_cast<int>(pick(static_cast<std::uint32_t>(last - first + 1)));
    }

    // Mostly the bytes that take a special path: line ends, ESC, control
    // codes, kanji lead and trail bytes, UTF-8 first and continuation bytes,
    // and the edges of the cut ranges.
    int biased_byte() {
        switch (pick(14)) {
            case 0: case 1: return vok::CR;
            case 2: case 3: return vok::LF;
            case 4: return 0x1B;
            case 5: return in_range(0x00, 0x1F);
            case 6: return pick(2) == 0 ? in_range(0x81, 0x9F) : in_range(0xE0, 0xFC);
            case 7: return in_range(0x40, 0xFC);
            case 8: return in_range(0xA1, 0xFE);
            case 9: {
                const int edges[] = {0x7F, 0x80, 0x8E, 0xA0, 0xDF, 0xFD, 0xFF, 0x20, 0x21, 0x7E};
                return edges[pick(10)];
            }
            case 10: return in_range(0x00, 0xFF);
            case 11: return in_range(0xC0, 0xF5);
            case 12: return in_range(0x80, 0xBF);
            default: return in_range(0x20, 0x7E);
        }
    }

    // Escape sequences of each kind, whole or broken off, with the bytes at
    // the bounds of their rules, put in anywhere, also into a character.
    void put_sequences_in(std::string& input) {
        for (std::uint32_t n = pick(static_cast<std::uint32_t>(input.size() / 8 + 2)); n > 0; --n) {
            input.insert(pick(static_cast<std::uint32_t>(input.size() + 1)), escape_sequence());
        }
    }

    std::string escape_sequence() {
        std::string text = "\x1B";
        const auto add = [&text](int c) { text.push_back(static_cast<char>(c)); };
        const std::uint32_t kind = pick(4);
        if (kind == 0) {
            add('[');
            for (std::uint32_t n = pick(4); n > 0; --n) add(in_range(0x30, 0x3F));
            for (std::uint32_t n = pick(3); n > 0; --n) add(in_range(0x20, 0x2F));
            add(pick(4) == 0 ? biased_byte() : in_range(0x40, 0x7E));
        } else if (kind == 1) {
            add("]PX^_"[pick(5)]);
            for (std::uint32_t n = pick(12); n > 0; --n) add(pick(3) == 0 ? biased_byte() : in_range(0x20, 0x7E));
            const char* const ends[] = {"\x07", "\x1B\\", "\r", "\n", "\x1B", ""};
            text += ends[pick(6)];
        } else if (kind == 2) {
            for (std::uint32_t n = pick(3); n > 0; --n) add(in_range(0x20, 0x2F));
            add(pick(4) == 0 ? biased_byte() : in_range(0x30, 0x7E));
        }
        return text;  // kind 3: a lone ESC, broken by whatever comes next
    }

    std::mt19937 rng_;
};

void compare_random_cases(LoopChoice loop, std::uint32_t first_seed, std::uint32_t last_seed,
                          std::size_t max_length) {
    Reach reach;
    for (std::uint32_t seed = first_seed; seed <= last_seed; ++seed) {
        FilterSetup setup;
        std::string input;
        StreamFaults faults;
        CaseMaker(seed).make(max_length, setup, input, faults);
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (!agrees(loop, setup, input, faults, reach)) return;
    }
    reach.expect_all(true);
}

TEST_P(FilterLoop, RandomShortInputs) { compare_random_cases(GetParam(), 1, 3000, 200); }

// Past the 16 KiB stream buffers, so reads and refused writes land on their boundaries.
TEST_P(FilterLoop, RandomInputsPastTheStreamBuffers) {
    compare_random_cases(GetParam(), 5001, 5060, 3 * BUFFER_BYTES);
}

// The contract of a run that shows no line count (q or o, n, and no @): its
// CR, LF and CR/LF counts may come out short, as the kernels may skip them;
// every other figure (the byte counts, the cut count, the code counts, the
// conversions, the last bytes), the output, the messages and the status stay
// the byte loop's. A run that shows them counts every one: the other tests
// of this file hold those against the byte loop counter for counter.
vok::FilterState without_line_ends(vok::FilterState s) {
    for (vok::LineTally* t : {&s.in_tally, &s.out_tally}) t->crlf = t->cr = t->lf = 0;
    return s;
}

bool agrees_unshown(LoopChoice loop, FilterSetup setup, const std::string& input, const StreamFaults& faults,
                    Reach& reach) {
    setup.report_actions = false;  // its lines number lines
    Outcome want = run_loop(setup, input, faults, LoopChoice::byte_loop);
    apply_setup(setup);
    vok::run_options.line_ends_unshown = true;
    Outcome got = run_loop(input, faults, loop);
    reach.add(want);
    got.state = without_line_ends(got.state);
    want.state = without_line_ends(want.state);
    const std::string diff = differences(got, want);
    if (diff.empty()) return true;
    ADD_FAILURE() << loop_name(loop) << ", line ends unshown: " << describe(setup) << " on " << hex_bytes(input)
                  << " (" << describe(faults) << "):\n"
                  << diff;
    return false;
}

TEST_P(FilterLoop, ARunThatShowsNoLineCountDiffersInItsLineCountsAlone) {
    Reach reach;
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        FilterSetup setup;
        std::string input;
        StreamFaults faults;
        CaseMaker(seed).make(seed <= 2960 ? 200 : 3 * BUFFER_BYTES, setup, input, faults);
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (!agrees_unshown(GetParam(), setup, input, faults, reach)) return;
    }
    EXPECT_GT(reach.cuts, 0);
    EXPECT_GT(reach.conversions, 0);
    EXPECT_GT(reach.write_failures, 0);
    EXPECT_GT(reach.read_failures, 0);
}

// The vector kernels of such a run do skip the counting: a text of LFs with a
// cut byte now and then, through the kernels of plain spans and of spans with
// cuts, comes out with fewer LFs counted than it holds.
TEST_P(FilterLoop, TheVectorKernelsOfARunThatShowsNoLineCountSkipTheCounting) {
    if (GetParam() != LoopChoice::engine) GTEST_SKIP() << "the vector engine's own check";
    if (vok::runnable_vector_kernels()[0] == nullptr) GTEST_SKIP() << "no vector kernels here";
    std::string input;
    for (int line = 0; line < 200; ++line) input += std::string(30, 'a') + (line % 7 == 0 ? "\x07\n" : "\n");
    for (bool with_cut : {false, true}) {
        FilterSetup setup;
        if (with_cut) setup.codes.push_back(0x07);
        apply_setup(setup);
        vok::run_options.line_ends_unshown = true;
        const Outcome got = run_loop(input, {}, GetParam());
        EXPECT_LT(got.state.in_tally.lf, 200) << (with_cut ? "with a cut" : "plain");
        EXPECT_EQ(got.state.in_tally.bytes, static_cast<vok::Count>(input.size()));
    }
}

// C0, C1 and F5-FF begin no UTF-8 sequence, which the vector kernel sees only
// at the byte after; last in a vector, such a byte must still end the span, so
// that the table cuts it.
TEST_P(FilterLoop, AByteThatBeginsNoSequenceEndsTheSpanAtEveryPlaceOfAVector) {
    FilterSetup setup;
    setup.mode = vok::KanjiMode::utf8;
    setup.table = TableChoice::utf8;
    Reach reach;
    for (unsigned char byte : {0xC0, 0xC1, 0xF5, 0xFF}) {
        for (std::size_t at = 0; at <= 140; ++at) {
            for (const char* after : {"", "z", "\xC3\xA9z"}) {
                const std::string input = std::string(at, 'a') + static_cast<char>(byte) + after;
                if (!agrees(GetParam(), setup, input, {}, reach)) return;
            }
        }
    }
}

// The engine against the byte loop it replaced and against the reference,
// around the ends of the program's 16 KiB buffers: there the input's end or
// the output's room cuts a span short, and a character, a CR LF pair or a CR
// that r holds straddles two reads or two hand-overs.
class EngineAtBufferEnds : public InProcessTest, public ::testing::WithParamInterface<LoopChoice> {};

INSTANTIATE_TEST_SUITE_P(Engines, EngineAtBufferEnds, ::testing::Values(LoopChoice::engine, LoopChoice::engine_scalar),
                         loop_test_name);

// A string too long to read whole, around where it first differs from another.
std::string around_first_difference(const char* name, const std::string& got, const std::string& want, bool hex) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    const std::size_t from = at < 24 ? 0 : at - 24;
    const auto part = [&](const std::string& s) {
        const std::string cut = from < s.size() ? s.substr(from, 64) : "";
        return hex ? hex_bytes(cut) : cut;
    };
    return std::string(name) + " (" + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
           ") first differs at " + std::to_string(at) + "; from " + std::to_string(from) + ":\n  got  " +
           part(got) + "\n  want " + part(want) + "\n";
}

// differences() for outcomes whose output and messages run to kilobytes.
std::string differences_of_long(Outcome got, Outcome want) {
    std::string text;
    if (got.output != want.output) text += around_first_difference("output", got.output, want.output, true);
    if (got.messages != want.messages) text += around_first_difference("messages", got.messages, want.messages, false);
    got.output = want.output;
    got.messages = want.messages;
    return text + differences(got, want);
}

// The case through the engine, the byte loop and the reference; true when all
// three agree, else one failure with what differs.
bool engine_agrees(LoopChoice engine, const FilterSetup& setup, const std::string& input, const StreamFaults& faults,
                   const std::string& what, Reach& reach) {
    const Outcome want = reference_filter(setup, input, faults);
    const Outcome by_bytes = run_loop(setup, input, faults, LoopChoice::byte_loop);
    const Outcome got = run_loop(setup, input, faults, engine);
    reach.add(want);
    const std::string from_reference = differences_of_long(got, want);
    const std::string from_byte_loop = differences_of_long(got, by_bytes);
    if (from_reference.empty() && from_byte_loop.empty()) return true;
    ADD_FAILURE() << loop_name(engine) << ": " << describe(setup) << ", " << what << " (" << describe(faults)
                  << ")\nagainst the reference:\n"
                  << from_reference << "against the byte loop:\n"
                  << from_byte_loop;
    return false;
}

// Text as the files of each mode hold it: words, lines that end in CR LF, in
// LF or now and then in a lone CR, the mode's characters among the words, and
// rarely a control code or a stray byte; never 07, which every setup below
// cuts and the cases put in where they choose.
std::string realistic_text(vok::KanjiMode mode, std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const auto in_range = [&pick](int first, int last) {
        return static_cast<char>(first + static_cast<int>(pick(static_cast<std::uint32_t>(last - first + 1))));
    };
    const auto character = [&]() -> std::string {
        switch (mode) {
            case vok::KanjiMode::none: return std::string(1, in_range(0xA1, 0xFE));
            case vok::KanjiMode::jis: return {in_range(0x30, 0x4F), in_range(0x21, 0x7E)};
            case vok::KanjiMode::sjis:
                return {pick(4) == 0 ? in_range(0xE0, 0xEF) : in_range(0x81, 0x9F),
                        pick(3) == 0 ? in_range(0x40, 0x7E) : in_range(0x80, 0xFC)};
            case vok::KanjiMode::euc:
                if (pick(10) == 0) return {'\x8E', in_range(0xA1, 0xDF)};
                return {in_range(0xA1, 0xFE), in_range(0xA1, 0xFE)};
            case vok::KanjiMode::utf8:
                switch (pick(20)) {
                    case 0: case 1: case 2: return {in_range(0xC2, 0xDF), in_range(0x80, 0xBF)};
                    case 3: case 4: return {in_range(0xE4, 0xE9), in_range(0x80, 0xBF), in_range(0x80, 0xBF)};
                    case 5: case 6: return {'\xF0', '\x9F', in_range(0x80, 0xBF), in_range(0x80, 0xBF)};
                    case 7: return "\xED\xA0\x80";  // a surrogate, ill-formed
                    case 8: return "\xE3\x81";      // cut short
                    default: return {'\xE3', in_range(0x81, 0x83), in_range(0x80, 0xBF)};
                }
        }
        return "";
    };
    const char* const rare = "\x00\x01\x1B\x7F\xFF\x80\xA0\x09";
    std::string text;
    std::size_t line_start = 0;
    std::size_t line_length = 60;
    while (text.size() < size) {
        const std::uint32_t r = pick(100);
        if (r < 55) {
            for (std::uint32_t n = 1 + pick(8); n > 0; --n) text += in_range('a', 'z');
            text += ' ';
        } else if (r < 97) {
            if (mode == vok::KanjiMode::jis) text += "\x1B$B";
            for (std::uint32_t n = 1 + pick(6); n > 0; --n) text += character();
            if (mode == vok::KanjiMode::jis) text += "\x1B(B";
        } else {
            text += rare[pick(8)];
        }
        if (text.size() - line_start >= line_length) {
            const std::uint32_t end = pick(10);
            text += end < 5 ? "\r\n" : end < 9 ? "\n" : "\r";
            line_start = text.size();
            line_length = 30 + pick(60);
        }
    }
    text.resize(size);
    return text;
}

// Each kanji mode with a table of its own, control_table and base_table with
// 07 chosen, so that every setup cuts 07, through @, l, r, and the output on
// and off; one setup keeps the output in step with the input, so that both
// buffers end at the same byte.
std::vector<FilterSetup> boundary_setups(vok::KanjiMode mode) {
    const TableChoice strays = mode == vok::KanjiMode::utf8 ? TableChoice::utf8 : TableChoice::mask;
    struct Row {
        TableChoice table;
        bool report, lf, cr, output;
    };
    // table, @, l, r, output on
    const Row rows[] = {
        {strays, false, true, false, true},
        {TableChoice::control, true, false, true, true},
        {TableChoice::base, false, true, true, false},
        {TableChoice::base, false, false, false, true},
        {strays, true, true, true, true},
    };
    std::vector<FilterSetup> setups;
    for (const Row& row : rows) {
        FilterSetup s;
        s.mode = mode;
        s.table = row.table;
        s.escape_in_mask = row.table == TableChoice::mask;
        if (row.table == TableChoice::base) s.codes = {0x07};
        s.report_actions = row.report;
        s.convert_lf = row.lf;
        s.convert_cr = row.cr;
        s.output_enabled = row.output;
        setups.push_back(s);
    }
    return setups;
}

// What the cases put at the offsets near a buffer's end: a lead alone and
// with what completes its character, CR, LF, CR LF and 07, which is cut.
std::vector<std::string> boundary_bytes(vok::KanjiMode mode) {
    std::vector<std::string> bytes = {"\r", "\n", "\r\n", "\x07"};
    switch (mode) {
        case vok::KanjiMode::none: bytes.push_back("\x82"); break;
        case vok::KanjiMode::jis: bytes.insert(bytes.end(), {"$", "$B", "\x1B"}); break;
        case vok::KanjiMode::sjis: bytes.insert(bytes.end(), {"\x82", "\x82\xA0"}); break;
        case vok::KanjiMode::euc: bytes.insert(bytes.end(), {"\xA4", "\xA4\xA2", "\x8E\xB1"}); break;
        case vok::KanjiMode::utf8:
            bytes.insert(bytes.end(), {"\xE3", "\xE3\x81\x82", "\xF0", "\xF0\x9F\x98\x80"});
            break;
    }
    return bytes;
}

// Where the tests run many times slower, they take every fifth size.
std::size_t size_step() { return vok_test::small_inputs() ? 5 : 1; }

// Inputs of every size from 40 bytes before the end of the first read to 40
// after, and from 8 before the end of the second to 8 after, with the mode's
// bytes of boundary_bytes at each offset from 8 before a buffer's end to 8
// after. The setup goes by the size and the bytes by size and offset, so that
// over the sizes each setup meets each kind of bytes at each offset.
TEST_P(EngineAtBufferEnds, ALeadALineEndOrACutByteAtEachOffsetAroundTheEnds) {
    Reach reach;
    for (const vok::ModeRule& rule : vok::mode_rules) {
        const std::vector<FilterSetup> setups = boundary_setups(rule.mode);
        const std::vector<std::string> kinds = boundary_bytes(rule.mode);
        std::vector<std::size_t> sizes;
        const std::size_t step = size_step();
        for (std::size_t size = BUFFER_BYTES - 40; size <= BUFFER_BYTES + 40; size += step) sizes.push_back(size);
        for (std::size_t size = 2 * BUFFER_BYTES - 8; size <= 2 * BUFFER_BYTES + 8; size += step) {
            sizes.push_back(size);
        }
        for (std::size_t size : sizes) {
            const std::string text = realistic_text(rule.mode, size, static_cast<std::uint32_t>(size) * 8 + 1);
            const FilterSetup& setup = setups[size % setups.size()];
            for (std::size_t end = BUFFER_BYTES; end <= size + 8; end += BUFFER_BYTES) {
                for (std::size_t at = end - 8; at <= end + 8 && at < size; ++at) {
                    const std::string& bytes = kinds[(size / setups.size() + at) % kinds.size()];
                    std::string input = text;
                    input.replace(at, std::min(bytes.size(), size - at), bytes, 0, size - at);
                    const std::string what = std::to_string(size) + " bytes of " + mode_name(rule.mode) + " text with " +
                                             hex_bytes(bytes) + " at " + std::to_string(at);
                    if (!engine_agrees(GetParam(), setup, input, {}, what, reach)) return;
                }
            }
        }
    }
    reach.expect_all(false);
}

// Each write refused and each read failing from each offset around the end of
// the first buffer, on inputs of two buffers and a little more.
TEST_P(EngineAtBufferEnds, EveryRefusedWriteAndFailedReadAroundTheFirstEnd) {
    Reach reach;
    for (const vok::ModeRule& rule : vok::mode_rules) {
        std::uint32_t seed = 1;
        for (const FilterSetup& setup : boundary_setups(rule.mode)) {
            const std::string input = realistic_text(rule.mode, 2 * BUFFER_BYTES + 100, seed++);
            for (long at = static_cast<long>(BUFFER_BYTES) - 4; at <= static_cast<long>(BUFFER_BYTES) + 6; ++at) {
                StreamFaults write_fault;
                write_fault.write_refused = at;
                StreamFaults read_fault;
                read_fault.read_fails_at = at;
                const std::string what = std::string(mode_name(rule.mode)) + " text";
                if (!engine_agrees(GetParam(), setup, input, write_fault, what, reach) ||
                    !engine_agrees(GetParam(), setup, input, read_fault, what, reach)) {
                    return;
                }
            }
        }
    }
    reach.expect_all(true);
}

// The options of a setup of the tests of spans around the buffer ends.
struct SpanOptions {
    bool report, lf, cr, crlf, escapes, output;
};

FilterSetup setup_with(vok::KanjiMode mode, TableChoice table, std::vector<int> codes, const SpanOptions& o) {
    FilterSetup s;
    s.mode = mode;
    s.table = table;
    s.codes = std::move(codes);
    s.report_actions = o.report;
    s.convert_lf = o.lf;
    s.convert_cr = o.cr;
    s.convert_crlf = o.crlf;
    s.cut_escapes = o.escapes;
    s.output_enabled = o.output;
    return s;
}

// The setups of the tests of cuts inside spans: a table with l, r, d, e and
// the output on or off; base_table with 20 and 07 chosen.
struct CutSetupRow {
    TableChoice table;
    bool lf, cr, crlf, escapes, output;
};

template <std::size_t N>
std::vector<FilterSetup> cut_setups(vok::KanjiMode mode, const CutSetupRow (&rows)[N]) {
    std::vector<FilterSetup> setups;
    for (const CutSetupRow& row : rows) {
        const std::vector<int> codes = row.table == TableChoice::base ? std::vector<int>{0x20, 0x07} : std::vector<int>{};
        setups.push_back(setup_with(mode, row.table, codes, {false, row.lf, row.cr, row.crlf, row.escapes, row.output}));
    }
    return setups;
}

// Each run put at each offset around the end of the input buffer and,
// through output buffers of every size up to 70 bytes, every 29 bytes of a
// text, around the ends of the output buffer, with and without a refused
// write; the setups taken in turn. Returns what the runs reached, for the
// caller to check, or stops at the first disagreement.
Reach sweep_runs_around_the_ends(LoopChoice loop, vok::KanjiMode mode, const std::vector<FilterSetup>& setups,
                                 const std::vector<std::string>& runs) {
    Reach reach;
    for (std::size_t size = BUFFER_BYTES - 24; size <= BUFFER_BYTES + 24; size += 3 * size_step()) {
        const std::string text = realistic_text(mode, size, static_cast<std::uint32_t>(size) * 4 + 3);
        const FilterSetup& setup = setups[size % setups.size()];
        for (std::size_t at = BUFFER_BYTES - 72; at <= BUFFER_BYTES + 8 && at < size; ++at) {
            const std::string& run = runs[(size + at) % runs.size()];
            std::string input = text;
            input.replace(at, std::min(run.size(), size - at), run, 0, size - at);
            const std::string what = std::to_string(size) + " bytes with " + hex_bytes(run) + " at " + std::to_string(at);
            if (!engine_agrees(loop, setup, input, {}, what, reach)) return reach;
        }
    }
    for (std::size_t buffer = 1; buffer <= 70; ++buffer) {
        std::string input = realistic_text(mode, 600, static_cast<std::uint32_t>(buffer));
        for (std::size_t at = buffer % 13; at + 40 < input.size(); at += 29) {
            const std::string& run = runs[(at + buffer) % runs.size()];
            input.replace(at, run.size(), run);
        }
        for (const FilterSetup& setup : setups) {
            StreamFaults faults;
            faults.output_buffer = buffer;
            if (!engine_agrees(loop, setup, input, faults, "600 bytes with the runs", reach)) return reach;
            faults.write_refused = static_cast<long>(buffer * 5);
            if (!engine_agrees(loop, setup, input, faults, "600 bytes with the runs, a write refused", reach)) {
                return reach;
            }
        }
    }
    return reach;
}

// As sweep_runs_around_the_ends, for setups that cut and convert.
void expect_runs_around_the_ends(LoopChoice loop, vok::KanjiMode mode, const std::vector<FilterSetup>& setups,
                                 const std::vector<std::string>& runs) {
    const Reach reach = sweep_runs_around_the_ends(loop, mode, setups, runs);
    EXPECT_GT(reach.cuts, 0);
    EXPECT_GT(reach.conversions, 0);
    EXPECT_GT(reach.write_failures, 0);
}

// Without a kanji mode, @ and bytes cut inside spans, the conversions of l, r
// and d are made inside the spans: line ends alone, in pairs and in runs, and
// a CR before an ESC that e cuts, at each offset around the ends of the input
// buffer and, through output buffers of every size up to 70 bytes, around
// the ends of the output buffer, where a step that writes two bytes or a CR
// that d withholds meets the end of the room.
TEST_P(EngineAtBufferEnds, LineEndsConvertedInSpansAroundTheEnds) {
    struct Row {
        bool lf, cr, crlf, escapes, output;
    };
    // l, r, d, e, output on
    const Row rows[] = {
        {true, false, false, false, true}, {false, true, false, false, true}, {false, false, true, false, true},
        {true, true, false, true, true},   {false, true, true, false, true},  {false, false, true, true, false},
        {false, true, true, true, true},
    };
    std::vector<FilterSetup> setups;
    for (const Row& row : rows) {
        setups.push_back(setup_with(vok::KanjiMode::none, TableChoice::base, {},
                                    {false, row.lf, row.cr, row.crlf, row.escapes, row.output}));
    }
    const std::vector<std::string> runs = {"\r", "\n", "\r\n", "\r\r\n", "\n\r\r", "\r\x1B[1m\n", "\n\n\n\r"};
    const Reach reach = sweep_runs_around_the_ends(GetParam(), vok::KanjiMode::none, setups, runs);
    EXPECT_GT(reach.conversions, 0);
    EXPECT_GT(reach.write_failures, 0);
}

// Without a kanji mode and without @, the bytes that are only cut are taken
// out inside the spans: runs of them, and CR/LF pairs they part, in setups
// of l, r, d and e with the space and control codes cut.
TEST_P(EngineAtBufferEnds, CutBytesInSpansAroundTheEnds) {
    // table (base: 20 and 07 chosen), l, r, d, e, output on
    const CutSetupRow rows[] = {
        {TableChoice::base, false, false, false, false, true},  {TableChoice::control, false, true, false, false, true},
        {TableChoice::base, true, false, false, true, true},    {TableChoice::control, false, true, true, false, true},
        {TableChoice::base, false, false, true, true, false},   {TableChoice::mask, true, true, false, false, true},
    };
    const std::vector<std::string> runs = {"\x07", "\r\x07\n", "\r\x07\x01\x07", std::string(70, '\x07') + "\n",
                                           "\x07\x1B[1m\x07\r", " \r \n "};
    expect_runs_around_the_ends(GetParam(), vok::KanjiMode::none, cut_setups(vok::KanjiMode::none, rows), runs);
}

// In UTF-8 text without @, the bytes in no whole sequence are cut inside the
// spans, or with control_table kept: lone leads and continuations, runs of
// them, sequences cut short or ill-formed, and CR/LF pairs they part.
TEST_P(EngineAtBufferEnds, Utf8StraysInSpansAroundTheEnds) {
    // table, l, r, d, e, output on
    const CutSetupRow rows[] = {
        {TableChoice::utf8, false, false, false, false, true},  {TableChoice::utf8, false, true, false, false, true},
        {TableChoice::control, true, false, false, true, true}, {TableChoice::utf8, false, true, true, false, true},
        {TableChoice::utf8, false, false, true, true, false},   {TableChoice::control, true, true, false, false, true},
    };
    const std::vector<std::string> runs = {"\xC3",
                                           "\r\xE9\n",
                                           "\r\xE3\x81\x07\n",
                                           std::string(70, '\xE9') + "\n",
                                           "\xE3\x81\x82\xC3",
                                           "\xF0\x9F\x98 \x80\x80\r",
                                           "\xED\xA0\x80\x1B[1m\xFF",
                                           "\r\xC3\xA9\n"};
    expect_runs_around_the_ends(GetParam(), vok::KanjiMode::utf8, cut_setups(vok::KanjiMode::utf8, rows), runs);
}

// With e, no kanji mode and no @, the kernel cuts a sequence that its block
// shows whole and leaves one that the end of the block breaks off to the
// steps: each kind of sequence, and the CR and LF around them, at each offset
// around the end of the input buffer and, through output buffers of every
// size up to 70 bytes, of the output buffer; in setups of e alone and with
// cuts of the table, l, r, d or @.
TEST_P(EngineAtBufferEnds, SequencesInSpansAroundTheEnds) {
    struct Row {
        TableChoice table;
        bool report, lf, cr, crlf, output;
    };
    // table (base: 20 chosen), @, l, r, d, output on
    const Row rows[] = {
        {TableChoice::base, false, false, false, false, true},   {TableChoice::control, false, false, false, false, true},
        {TableChoice::base, false, false, true, false, true},    {TableChoice::control, false, true, false, false, true},
        {TableChoice::base, false, false, false, true, true},    {TableChoice::base, true, false, false, false, true},
        {TableChoice::control, false, false, false, false, false},
    };
    std::vector<FilterSetup> setups;
    for (const Row& row : rows) {
        const std::vector<int> codes = row.table == TableChoice::base && row.cr ? std::vector<int>{0x20} : std::vector<int>{};
        setups.push_back(
            setup_with(vok::KanjiMode::none, row.table, codes, {row.report, row.lf, row.cr, row.crlf, true, row.output}));
    }
    const std::vector<std::string> runs = {
        "\x1B[1;31m",  "\r\x1B[m\n",  "\x1B]0;title\x07", "\x1B]8;;u\x1B\\", "\x1B]t\x18x", "\x1BPq\x1A",
        std::string("\x1B[1\x00;\x7Fm", 8), "\x1B[3\r\n", "\r\x07\x1B(B \n", "\x1B]" + std::string(40, 't') + "\x07",
        "\x1B\x1B[m",
    };
    const Reach reach = sweep_runs_around_the_ends(GetParam(), vok::KanjiMode::none, setups, runs);
    EXPECT_GT(reach.cuts, 0);
    EXPECT_GT(reach.conversions, 0);
    EXPECT_GT(reach.action_lines, 0);
    EXPECT_GT(reach.write_failures, 0);
}

class OutputRefusal : public InProcessTest {};

// A refusal that is never met changes nothing.
TEST_F(OutputRefusal, APastTheOutputOrWithoutOutputIsNeverMet) {
    struct Case {
        std::vector<std::string> words;
        std::string input;
        long refused;
        std::string output;
    };
    // words, input, refused output offset, output
    const std::vector<Case> cases = {
        {{"/s", "a", "b"}, "A\x82\xA0\r\n", 5, "A\x82\xA0\r\n"},
        {{"/s", "a"}, "A\x82\xA0\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        if (!parsed(c.words)) continue;
        StreamFaults faults;
        faults.write_refused = c.refused;
        const Outcome got = run_loop(c.input, faults);
        EXPECT_EQ(got.status, -1);
        EXPECT_EQ(got.messages, "");
        EXPECT_EQ(hex_bytes(got.output), hex_bytes(c.output));
    }
}

// A full device behind a small buffer: the byte that has to hand a full
// buffer over is refused, or, when none has to, the close of the output.
TEST_F(OutputRefusal, AFullDeviceRefusesTheByteThatHandsTheBufferOver) {
    struct Case {
        std::string input;
        std::string messages;
    };
    // input through /s with a 4-byte buffer, messages
    const std::vector<Case> cases = {
        {"ABCD", "fail to close output stream\n"},
        {"ABCDE", "write error happend\n"},
        {"\x82\xA0\x82\xA0\x82\xA0", "write error happend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex_bytes(c.input));
        reset_state();
        if (!parsed({"/s", "a", "b"})) continue;
        StreamFaults faults;
        faults.write_refused = 0;
        faults.output_buffer = 4;
        const Outcome got = run_loop(c.input, faults);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.messages, c.messages);
        EXPECT_EQ(got.output, "");
    }
}

}  // namespace
