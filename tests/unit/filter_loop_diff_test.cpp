// The compiled filtering loop against a plain loop built from filter_byte,
// pass_pair and is_kanji_pair, on random inputs and option sets: the same
// output bytes, the same counters, the same per-action lines, and the same
// stop at a refused write or a failed read.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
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

long reference_pairs = 0;  // pairs the reference loop passed, to see they occur

// The loop in its plainest form: the look-ahead byte goes back with ungetc.
void reference_loop() {
    const vok::KanjiMode mode = vok::run_options.kanji_mode;
    for (int c1; (c1 = getc_unlocked(vok::input_stream)) != EOF;) {
        const int c2 = getc_unlocked(vok::input_stream);
        if (c2 == EOF) {
            vok::filter_byte(c1);
            break;
        }
        if (vok::is_kanji_pair(mode, c1, c2)) {
            vok::pass_pair(c1, c2);
            reference_pairs += 1;
        } else {
            vok::filter_byte(c1);
            ungetc(c2, vok::input_stream);
        }
    }
    if (std::ferror(vok::input_stream)) vok::fail("read error happened");
}

struct Case {
    vok::KanjiMode mode = vok::KanjiMode::none;
    int table = 0;  // 0 base_table, 1 control_table, 2 mask_table
    bool mask_escape = false;
    std::vector<int> codes;  // marked with mark_code
    bool report_actions = false;
    bool convert_lf = false;
    bool convert_cr = false;
    bool output_enabled = false;
    int prev_in = 0;  // the state the loop starts from
    int prev_out = 0;
    std::string input;
    long read_fails_at = -1;   // the input offset whose read fails, or -1
    long write_refused = -1;   // the output offset whose write is refused, or -1
    bool output_buffered = false;  // 16 KiB like the driver's, else each byte is handed over
};

// The input: the case's bytes up to the failing offset, then a read error.
struct Source {
    const std::string* bytes;
    std::size_t pos;
    long fails_at;
};

ssize_t source_read(void* cookie, char* buffer, size_t size) {
    Source& s = *static_cast<Source*>(cookie);
    std::size_t end = s.bytes->size();
    if (s.fails_at >= 0) {
        if (s.pos >= static_cast<std::size_t>(s.fails_at)) {
            errno = EIO;
            return -1;
        }
        end = std::min(end, static_cast<std::size_t>(s.fails_at));
    }
    const std::size_t n = std::min(size, end - s.pos);
    std::memcpy(buffer, s.bytes->data() + s.pos, n);
    s.pos += n;
    return static_cast<ssize_t>(n);
}

// The output: takes every write until the one holding the refused offset, then refuses all.
struct Sink {
    std::string bytes;
    long refused;
    bool full = false;
};

ssize_t sink_write(void* cookie, const char* buffer, size_t size) {
    Sink& s = *static_cast<Sink*>(cookie);
    if (s.refused >= 0 && static_cast<long>(s.bytes.size() + size) > s.refused) s.full = true;
    if (s.full) {
        errno = ENOSPC;
        return -1;
    }
    s.bytes.append(buffer, size);
    return static_cast<ssize_t>(size);
}

struct Outcome {
    std::string output;
    vok::FilterState state;
    std::string messages;
    int status = -1;  // the status a fatal message ended the run with, or -1
};

void apply_options(const Case& c) {
    reset_state();
    vok::RunOptions& o = vok::run_options;
    o.kanji_mode = c.mode;
    const vok::CutTable* tables[] = {&vok::base_table, &vok::control_table, &vok::mask_table};
    o.active_table = tables[c.table];
    if (c.mask_escape) vok::mask_escape();
    for (int v : c.codes) vok::mark_code(v);
    o.report_actions = c.report_actions;
    o.convert_lf = c.convert_lf;
    o.convert_cr = c.convert_cr;
    o.output_enabled = c.output_enabled;
    vok::filter_state.prev_in = static_cast<std::uint16_t>(c.prev_in);
    vok::filter_state.prev_out = static_cast<std::uint16_t>(c.prev_out);
}

Outcome run_case(const Case& c, void (*loop)()) {
    apply_options(c);
    Source source{&c.input, 0, c.read_fails_at};
    cookie_io_functions_t reading{};
    reading.read = source_read;
    std::FILE* in = fopencookie(&source, "r", reading);
    Sink sink{std::string(), c.write_refused};
    cookie_io_functions_t writing{};
    writing.write = sink_write;
    std::FILE* out = fopencookie(&sink, "w", writing);
    if (in == nullptr || out == nullptr) {
        ADD_FAILURE() << "fopencookie failed";
        return {};
    }
    std::vector<char> in_buffer(vok::STREAM_BUFFER_SIZE);
    std::vector<char> out_buffer(vok::STREAM_BUFFER_SIZE);
    std::setvbuf(in, in_buffer.data(), _IOFBF, in_buffer.size());
    if (c.output_buffered) {
        std::setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());
    } else {
        std::setvbuf(out, nullptr, _IONBF, 0);
    }
    vok::input_stream = in;
    vok::output_stream = out;

    Outcome result;
    result.messages = captured_stderr([&] {
        try {
            loop();
        } catch (const ProcessEnded& ended) {
            result.status = ended.status;
        }
    });
    result.state = vok::filter_state;
    std::fclose(in);
    std::fclose(out);
    vok::input_stream = stdin;
    vok::output_stream = stdout;
    result.output = sink.bytes;
    return result;
}

void expect_same_state(const vok::FilterState& got, const vok::FilterState& want) {
    expect_tally(got.in_tally, want.in_tally, "in_tally");
    expect_tally(got.out_tally, want.out_tally, "out_tally");
    EXPECT_EQ(got.cut_count, want.cut_count);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(got.code_counts[v], want.code_counts[v]) << "code_counts[" << v << "]";
    EXPECT_EQ(got.cr_converted, want.cr_converted);
    EXPECT_EQ(got.lf_converted, want.lf_converted);
    EXPECT_EQ(got.prev_in, want.prev_in);
    EXPECT_EQ(got.prev_out, want.prev_out);
}

// Random cases from a fixed seed. std::mt19937's output is fixed by the
// standard, so each seed gives the same case everywhere.
class CaseMaker {
public:
    explicit CaseMaker(std::uint32_t seed) : rng_(seed) {}

    Case make(std::size_t max_length) {
        Case c;
        c.mode = static_cast<vok::KanjiMode>(pick(4));
        c.table = static_cast<int>(pick(3));
        c.mask_escape = pick(2) == 0;
        for (std::uint32_t n = pick(4); n > 0; --n) c.codes.push_back(biased_byte());
        c.report_actions = pick(3) == 0;
        c.convert_lf = pick(3) == 0;
        c.convert_cr = pick(3) == 0;
        c.output_enabled = pick(4) != 0;
        c.prev_in = pick(4) == 0 ? vok::CR : 0;
        c.prev_out = pick(4) == 0 ? vok::CR : 0;
        const std::size_t length = pick(static_cast<std::uint32_t>(max_length + 1));
        for (std::size_t i = 0; i < length; ++i) c.input.push_back(static_cast<char>(biased_byte()));
        if (pick(5) == 0) c.read_fails_at = pick(static_cast<std::uint32_t>(length + 1));
        if (pick(4) == 0) c.write_refused = pick(static_cast<std::uint32_t>(2 * length + 2));
        c.output_buffered = pick(2) == 0;
        return c;
    }

private:
    std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    int in_range(int first, int last) { return first + static_cast<int>(pick(static_cast<std::uint32_t>(last - first + 1))); }

    // Mostly the bytes that take a special path: line ends, ESC, control
    // codes, kanji lead and trail bytes, and the edges of the cut ranges.
    int biased_byte() {
        switch (pick(12)) {
            case 0: case 1: return vok::CR;
            case 2: case 3: return vok::LF;
            case 4: return vok::ESC;
            case 5: return in_range(0x00, 0x1F);
            case 6: return pick(2) == 0 ? in_range(0x81, 0x9F) : in_range(0xE0, 0xFC);
            case 7: return in_range(0x40, 0xFC);
            case 8: return in_range(0xA1, 0xFE);
            case 9: {
                const int edges[] = {0x7F, 0x80, 0x8E, 0xA0, 0xDF, 0xFD, 0xFF, 0x20, 0x21, 0x7E};
                return edges[pick(10)];
            }
            case 10: return in_range(0x00, 0xFF);
            default: return in_range(0x20, 0x7E);
        }
    }

    std::mt19937 rng_;
};

// What the cases exercised, so a generator that stopped reaching a path shows.
struct Reach {
    int cuts = 0, conversions = 0, action_lines = 0, write_failures = 0, read_failures = 0;

    void add(const Outcome& o) {
        const vok::FilterState& s = o.state;
        cuts += s.cut_count > 0;
        conversions += s.lf_converted + s.cr_converted > 0;
        action_lines += o.messages.find(" th character") != std::string::npos;
        write_failures += o.messages.find("write error happend") != std::string::npos;
        read_failures += o.messages.find("read error happened") != std::string::npos;
    }
};

void compare_on(const Case& c, std::uint32_t seed, Reach& reach) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(c.input.size()) + " input bytes");
    const Outcome want = run_case(c, reference_loop);
    const Outcome got = run_case(c, vok::run_filter_loop);
    EXPECT_EQ(got.output, want.output);
    expect_same_state(got.state, want.state);
    EXPECT_EQ(got.messages, want.messages);
    EXPECT_EQ(got.status, want.status);
    reach.add(want);
}

class FilterLoopDiff : public InProcessTest {
protected:
    void SetUp() override {
        InProcessTest::SetUp();
        reference_pairs = 0;
    }

    static void expect_every_path_reached(const Reach& reach) {
        EXPECT_GT(reference_pairs, 0);
        EXPECT_GT(reach.cuts, 0);
        EXPECT_GT(reach.conversions, 0);
        EXPECT_GT(reach.action_lines, 0);
        EXPECT_GT(reach.write_failures, 0);
        EXPECT_GT(reach.read_failures, 0);
    }
};

TEST_F(FilterLoopDiff, ShortInputsMatchThePlainSteps) {
    Reach reach;
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        CaseMaker maker(seed);
        compare_on(maker.make(200), seed, reach);
        if (HasFailure()) return;  // one case's differences are enough to read
    }
    expect_every_path_reached(reach);
}

// Past the 16 KiB stream buffer, so a refused write lands on its boundary.
TEST_F(FilterLoopDiff, InputsPastTheStreamBufferMatchThePlainSteps) {
    Reach reach;
    for (std::uint32_t seed = 5001; seed <= 5060; ++seed) {
        CaseMaker maker(seed);
        Case c = maker.make(3 * vok::STREAM_BUFFER_SIZE);
        compare_on(c, seed, reach);
        if (HasFailure()) return;
    }
    expect_every_path_reached(reach);
}

}  // namespace
