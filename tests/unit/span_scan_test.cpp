// span_scan: the vector kernels of every instruction set this processor has,
// held against their scalar twins, which the engine's loop tests hold against
// the reference. Each kind of byte that ends a span or counts in one goes to
// every offset of inputs of every length up to a few vectors, so that it meets
// every lane and every block boundary of 16-, 32- and 64-byte vectors.
#include <gtest/gtest.h>

// A build without vector kernels has nothing to hold against the scalar ones.
#ifndef VOK_SCALAR_KERNELS
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "filter/byte_step.hpp"
#include "filter/escape_sequence.hpp"
#include "filter/line_walk.hpp"
#include "filter/span_scan.hpp"
#include "filter_kit.hpp"
#include "kernel_sets.hpp"
#include "input_sizes.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vok::CR;
using vok::LF;
using vok::SpanScan;
using vok::SpanStops;

struct StopSet {
    const char* name;
    std::vector<int> members;
    SpanStops stops;
};

template <typename In>
StopSet make_stop_set(const char* name, In in) {
    StopSet set{name, {}, {}};
    bool stop[256];
    for (int v = 0; v < 256; ++v) {
        stop[v] = in(v);
        if (stop[v]) set.members.push_back(v);
    }
    vok::build_span_stops(stop, set.stops);
    return set;
}

const std::vector<StopSet>& stop_sets() {
    static const std::vector<StopSet> sets = {
        make_stop_set("none", [](int) { return false; }),
        make_stop_set("ESC", [](int v) { return v == 0x1B; }),
        // as the leads of Shift JIS stop spans
        make_stop_set("Shift JIS leads", [](int v) { return (v >= 0x81 && v <= 0x9F) || (v >= 0xE0 && v <= 0xFC); }),
        make_stop_set("control codes", [](int v) { return vok_test::in_control_set(v); }),
        // as control_table with l and r
        make_stop_set("control codes, CR, LF", [](int v) { return vok_test::in_control_set(v) || v == CR || v == LF; }),
        make_stop_set("row 4", [](int v) { return v >> 4 == 0x4; }),
        make_stop_set("row B", [](int v) { return v >> 4 == 0xB; }),
    };
    return sets;
}

const StopSet& stop_set_named(const char* name) {
    for (const StopSet& set : stop_sets()) {
        if (std::strcmp(name, set.name) == 0) return set;
    }
    throw std::invalid_argument(name);
}

struct KernelFunction {
    const char* name;
    vok::SpanKernel vok::SpanKernels::*member;
    bool counts_line_ends;  // false: a kernel of a run that shows no line count
};
const KernelFunction kernel_functions[] = {
    {"scan_bytes", &vok::SpanKernels::scan_bytes, true},
    {"scan_utf8", &vok::SpanKernels::scan_utf8, true},
    {"scan_bytes_uncounted", &vok::SpanKernels::scan_bytes_uncounted, false},
};

std::string show(const SpanScan& s) {
    return "length " + std::to_string(s.length) + " cr " + std::to_string(s.cr) + " lf " + std::to_string(s.lf) +
           " crlf " + std::to_string(s.crlf);
}

bool same(const SpanScan& a, const SpanScan& b) {
    return a.length == b.length && a.cr == b.cr && a.lf == b.lf && a.crlf == b.crlf;
}

std::string hex(const Bytes& bytes) {
    if (bytes.size() > 600) return std::to_string(bytes.size()) + " bytes";
    return vok_test::hex_bytes(std::string(bytes.begin(), bytes.end()));
}

// What a kernel that took bytes past the end in would count: continuation
// bytes, which complete a sequence the end cuts off, then LFs.
Bytes with_bytes_past_the_end(const Bytes& input) {
    Bytes padded(input);
    padded.insert(padded.end(), {0x80, 0x80, 0x80});
    padded.resize(input.size() + 64, LF);
    return padded;
}

// Both kernel sets on the input, which stands once at the end of an
// allocation of its own size, where the sanitizers see a read past it, and
// once before the bytes of with_bytes_past_the_end. One failure, naming the
// case, when they differ. `what` says what the input holds.
// The vector kernel set under test.
const vok::SpanKernels* vector_set = nullptr;

// A vector kernel run with a copy: the first bytes it says it copied must be
// the input's, and it writes nowhere past the input's length.
SpanScan scan_with_copy(const KernelFunction& f, const Bytes& input, const std::uint8_t* data, const StopSet& set,
                        bool& copy_wrong) {
    Bytes copy(input.size() + 1, 0x5A);
    const SpanScan got = (vector_set->*f.member)(data, input.size(), set.stops, copy.data());
    copy_wrong = got.copied > got.length || copy.back() != 0x5A ||
                 !std::equal(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(got.copied), input.begin());
    return got;
}

template <typename What>
bool kernel_agrees(const KernelFunction& f, const Bytes& input, const StopSet& set, What what) {
    const Bytes exact(input.begin(), input.end());
    const Bytes padded = with_bytes_past_the_end(input);
    for (const Bytes* buffer : {&exact, &padded}) {
        {
            const SpanScan want = (vok::scalar_kernels().*f.member)(buffer->data(), input.size(), set.stops, nullptr);
            SpanScan got = (vector_set->*f.member)(buffer->data(), input.size(), set.stops, nullptr);
            bool copy_wrong = false;
            SpanScan copying = scan_with_copy(f, input, buffer->data(), set, copy_wrong);
            if (!f.counts_line_ends) {
                for (SpanScan* s : {&got, &copying}) {
                    s->cr = want.cr;
                    s->lf = want.lf;
                    s->crlf = want.crlf;
                }
            }
            if (same(got, want) && same(copying, want) && !copy_wrong) continue;
            ADD_FAILURE() << f.name << ", stops " << set.name << ", " << what() << ", "
                          << (buffer == &exact ? "at the end of its allocation" : "before bytes past the end")
                          << ":\n  vector " << show(got) << "\n  copying " << show(copying)
                          << (copy_wrong ? " (a wrong copy)" : "") << "\n  scalar " << show(want) << "\n  input "
                          << hex(input);
            return false;
        }
    }
    return true;
}

template <typename What>
bool kernels_agree(const Bytes& input, const StopSet& set, What what) {
    for (const KernelFunction& f : kernel_functions) {
        if (!kernel_agrees(f, input, set, what)) return false;
    }
    return true;
}

SpanScan scalar_utf8(const Bytes& input, const StopSet& set) {
    return vok::scalar_kernels().scan_utf8(input.data(), input.size(), set.stops, nullptr);
}

// Bytes no span of the set stops at: printable ASCII, or, to reach more of
// scan_bytes' nibble tables, every value, with CR and LF often.
Bytes plain_bytes(std::size_t n, const StopSet& set, bool any_value, std::mt19937& rng) {
    Bytes bytes;
    while (bytes.size() < n) {
        const std::uint32_t r = rng();
        int v = any_value ? static_cast<int>(r & 0xFF) : 0x20 + static_cast<int>(r % 95);
        if (any_value && (r >> 8) % 8 == 0) v = (r >> 11) % 2 ? CR : LF;
        if (!set.stops.stop[v]) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

// Each vector kernel set this processor runs, which every failure names.
class SpanKernels : public ::testing::TestWithParam<const vok::SpanKernels*> {
protected:
    void SetUp() override {
        vector_set = GetParam();
        trace_.emplace(__FILE__, __LINE__, "vector kernels: " + vok_test::kernel_set_name(*vector_set));
    }
    void TearDown() override {
        trace_.reset();
        vector_set = nullptr;
    }

private:
    std::optional<::testing::ScopedTrace> trace_;
};

std::vector<const vok::SpanKernels*> vector_sets() {
    std::vector<const vok::SpanKernels*> sets;
    for (const vok::SpanKernels* const* set = vok::runnable_vector_kernels(); *set != nullptr; ++set) {
        sets.push_back(*set);
    }
    return sets;
}

std::string set_name(const ::testing::TestParamInfo<const vok::SpanKernels*>& info) {
    return vok_test::kernel_set_name(*info.param);
}

INSTANTIATE_TEST_SUITE_P(Targets, SpanKernels, ::testing::ValuesIn(vector_sets()), set_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SpanKernels);

// Where the tests run many times slower, the inputs reach past two 64-byte
// vectors and the bytes the UTF-8 kernel's scalar start takes, no further.
std::size_t longest_sweep() { return vok_test::small_inputs() ? 140 : 300; }
// Three vectors of the widest kind and the scalar ends.
constexpr std::size_t longest_cut_sweep = 200;

struct Insert {
    const char* name;
    std::string bytes;  // empty: a stop byte of the set in force
};

const Insert inserts_at_every_offset[] = {
    {"a stop byte", ""},
    {"CR", "\r"},
    {"LF", "\n"},
    {"CR LF", "\r\n"},
    {"overlong C0 80", "\xC0\x80"},
    {"FF", "\xFF"},
    {"a stray continuation", "\x80"},
    {"a 2-byte sequence", "\xC3\xA9"},
    {"a 3-byte sequence", "\xE3\x81\x82"},
    {"a 4-byte sequence", "\xF0\x9F\x98\x80"},
};

const Insert cut_off_at_the_end[] = {
    {"C3 at the end", "\xC3"},       {"E3 at the end", "\xE3"},       {"E3 81 at the end", "\xE3\x81"},
    {"F0 at the end", "\xF0"},       {"F0 9F at the end", "\xF0\x9F"}, {"F0 9F 98 at the end", "\xF0\x9F\x98"},
};

// Each insert at each offset of plain inputs of every length; a stop byte goes
// in with each stop set, taking its members in turn, so that every member
// meets the nibble tables, and the other inserts with a set that stops none
// of their bytes, one that stops some, and one that also stops CR and LF.
TEST_P(SpanKernels, EveryInsertAtEveryOffsetOfEveryLength) {
    std::mt19937 rng(7);
    const std::vector<std::string> sets_for_the_other_inserts = {"none", "Shift JIS leads", "control codes, CR, LF"};
    for (const StopSet& set : stop_sets()) {
        bool others = false;
        for (const std::string& name : sets_for_the_other_inserts) others = others || name == set.name;
        std::size_t next_member = 0;
        for (std::size_t n = 0; n <= longest_sweep(); ++n) {
            for (bool any_value : {false, true}) {
                const Bytes plain = plain_bytes(n, set, any_value, rng);
                const auto base = [&] {
                    return std::to_string(n) + (any_value ? " bytes of any value" : " ASCII bytes");
                };
                if (others) {
                    for (const Insert& insert : cut_off_at_the_end) {
                        if (insert.bytes.size() > n) continue;
                        Bytes input = plain;
                        std::copy(insert.bytes.begin(), insert.bytes.end(), input.end() - insert.bytes.size());
                        if (!kernels_agree(input, set, [&] { return base() + ", " + insert.name; })) return;
                    }
                }
                for (const Insert& insert : inserts_at_every_offset) {
                    const bool stop_byte = insert.bytes.empty();
                    if (stop_byte ? set.members.empty() : !others) continue;
                    for (std::size_t at = 0; at < n; ++at) {
                        Bytes input = plain;
                        if (stop_byte) {
                            input[at] = static_cast<std::uint8_t>(set.members[next_member++ % set.members.size()]);
                        } else {
                            for (std::size_t i = 0; i < insert.bytes.size() && at + i < n; ++i) {
                                input[at + i] = static_cast<std::uint8_t>(insert.bytes[i]);
                            }
                        }
                        const auto what = [&] { return base() + ", " + insert.name + " at " + std::to_string(at); };
                        if (!kernels_agree(input, set, what)) return;
                    }
                }
            }
        }
    }
}

// A lane counts in one byte and the lanes are summed every 255 vectors: runs
// far longer than 255 vectors of the widest kind, with a CR, an LF or a pair
// in every lane of every vector, and spans that a stop ends past the first
// sums.
TEST_P(SpanKernels, SpansLongerThanALaneCounterHolds) {
    constexpr std::size_t n = 20000;
    struct Uniform {
        const char* name;
        std::string unit;
        SpanScan counts;
    };
    // name, the bytes repeated, what the whole span counts
    const Uniform uniform[] = {
        {"CRs", "\r", {n, n, 0, 0}},
        {"LFs", "\n", {n, 0, n, 0}},
        {"CR LF pairs", "\r\n", {n, n / 2, n / 2, n / 2}},
        {"LF CR", "\n\r", {n, n / 2, n / 2, n / 2 - 1}},
        {"CR CR LF", "\r\r\n", {n - 2, (n - 2) * 2 / 3, (n - 2) / 3, (n - 2) / 3}},
    };
    for (const Uniform& u : uniform) {
        Bytes input;
        while (input.size() < u.counts.length) input.insert(input.end(), u.unit.begin(), u.unit.end());
        input.resize(u.counts.length);
        for (const char* name : {"none", "ESC"}) {
            const StopSet& set = stop_set_named(name);
            if (!kernels_agree(input, set, [&] { return std::string(u.name); })) continue;
            for (const KernelFunction& f : kernel_functions) {
                if (!f.counts_line_ends) continue;
                const SpanScan got = (vector_set->*f.member)(input.data(), input.size(), set.stops, nullptr);
                EXPECT_TRUE(same(got, u.counts)) << f.name << " on " << u.name << ": " << show(got);
            }
        }
    }
    // Text with line ends spread, and stops or a byte no sequence begins with
    // around the end of the first 255 vectors of each width and near the end.
    std::mt19937 rng(11);
    const std::vector<std::size_t> places = {0, 1, 255 * 16, 255 * 16 + 1, 255 * 32 - 1, 255 * 32 + 1,
                                             255 * 64 - 1, 255 * 64, 255 * 64 + 1, 255 * 64 + 2, 16384, n - 1};
    for (const char* name : {"none", "ESC", "control codes"}) {
        const StopSet& set = stop_set_named(name);
        for (bool any_value : {false, true}) {
            const Bytes plain = plain_bytes(n, set, any_value, rng);
            if (!kernels_agree(plain, set, [&] { return std::string("line ends spread"); })) return;
            for (std::size_t at : places) {
                for (int byte : {0x1B, 0x01, 0xFF}) {
                    Bytes input = plain;
                    input[at] = static_cast<std::uint8_t>(byte);
                    const auto what = [&] {
                        return "line ends spread, " + hex(Bytes{input[at]}) + " at " + std::to_string(at);
                    };
                    if (!kernels_agree(input, set, what)) return;
                }
            }
        }
    }
}

// Every kind of well-formed sequence: the bounds of the second byte of each
// kind of lead.
const char* const well_formed[] = {
    "\xC2\x80",         "\xDF\xBF",         "\xC3\xA9",         "\xE0\xA0\x80",     "\xE0\xBF\xBF",
    "\xE1\x80\x80",     "\xE3\x81\x82",     "\xEC\xBF\xBF",     "\xED\x80\x80",     "\xED\x9F\xBF",
    "\xEE\x80\x80",     "\xEF\xBF\xBF",     "\xF0\x90\x80\x80", "\xF0\xBF\xBF\xBF", "\xF0\x9F\x98\x80",
    "\xF1\x80\x80\x80", "\xF3\xBF\xBF\xBF", "\xF4\x80\x80\x80", "\xF4\x8F\xBF\xBF",
};

struct IllFormed {
    const char* name;
    std::string bytes;
    std::size_t whole;  // the bytes it begins with that are a whole sequence
};

// Every kind of ill-formed sequence; put between two characters, each ends the
// span after the bytes of it that are whole.
const IllFormed ill_formed[] = {
    {"overlong C0", "\xC0\x80", 0},
    {"overlong C1", "\xC1\xBF", 0},
    {"overlong E0 80", "\xE0\x80\x80", 0},
    {"overlong E0 9F", "\xE0\x9F\xBF", 0},
    {"surrogate ED A0", "\xED\xA0\x80", 0},
    {"surrogate ED BF", "\xED\xBF\xBF", 0},
    {"overlong F0 80", "\xF0\x80\x80\x80", 0},
    {"overlong F0 8F", "\xF0\x8F\xBF\xBF", 0},
    {"too large F4 90", "\xF4\x90\x80\x80", 0},
    {"too large F4 BF", "\xF4\xBF\xBF\xBF", 0},
    {"F5", "\xF5\x80\x80\x80", 0},
    {"F8", "\xF8\x88\x80\x80\x80", 0},
    {"FE", "\xFE", 0},
    {"FF", "\xFF", 0},
    {"stray 80", "\x80", 0},
    {"stray BF", "\xBF", 0},
    {"C3 with no continuation", "\xC3", 0},
    {"E3 81 with no continuation", "\xE3\x81", 0},
    {"F0 9F 98 with no continuation", "\xF0\x9F\x98", 0},
    {"E3 before ASCII", "\xE3" "A", 0},
    {"F4 8F before ASCII", "\xF4\x8F" "A", 0},
    {"a continuation after a 2-byte sequence", "\xC3\xA9\x80", 2},
    {"a continuation after a 4-byte sequence", "\xF0\x9F\x98\x80\xBF", 4},
};

// Well-formed text long enough for several vectors of each width: words,
// line ends and every kind of sequence; `boundaries` gets the offset of
// every character and the end.
Bytes utf8_text(std::vector<std::size_t>& boundaries) {
    std::mt19937 rng(3);
    Bytes text;
    const auto add = [&](const std::string& character) {
        boundaries.push_back(text.size());
        text.insert(text.end(), character.begin(), character.end());
    };
    for (int round = 0; round < 3; ++round) {
        for (const char* sequence : well_formed) {
            for (std::uint32_t letters = rng() % 6; letters > 0; --letters) add(std::string(1, "abc xyz"[rng() % 7]));
            add(sequence);
            if (rng() % 4 == 0) {
                if (rng() % 2) add("\r");
                add("\n");
            }
        }
    }
    boundaries.push_back(text.size());
    return text;
}

// The span a stop of the set ends before `at`, or `at`.
std::size_t first_stop_before(const Bytes& text, const StopSet& set, std::size_t at) {
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] < 0x80 && set.stops.stop[text[i]]) return i;
    }
    return at;
}

bool is_boundary(const std::vector<std::size_t>& boundaries, std::size_t at) {
    return std::binary_search(boundaries.begin(), boundaries.end(), at);
}

// The well-formed text whole, in every prefix, which a sequence may be cut
// off at the end of, and from every offset, which may start inside one.
TEST_P(SpanKernels, Utf8WellFormedTextAndItsPrefixesAndSuffixes) {
    std::vector<std::size_t> boundaries;
    const Bytes text = utf8_text(boundaries);
    ASSERT_GT(text.size(), 3u * 64);
    for (const char* name : {"none", "ESC", "control codes, CR, LF"}) {
        const StopSet& set = stop_set_named(name);
        EXPECT_EQ(scalar_utf8(text, set).length, first_stop_before(text, set, text.size())) << name;
        for (std::size_t m = 0; m <= text.size(); ++m) {
            const Bytes prefix(text.begin(), text.begin() + static_cast<long>(m));
            const Bytes suffix(text.begin() + static_cast<long>(m), text.end());
            if (!kernels_agree(prefix, set, [&] { return "the first " + std::to_string(m) + " bytes of the text"; }) ||
                !kernels_agree(suffix, set, [&] { return "the text from byte " + std::to_string(m); })) {
                return;
            }
            const std::size_t last_whole = *(std::upper_bound(boundaries.begin(), boundaries.end(), m) - 1);
            EXPECT_EQ(scalar_utf8(prefix, set).length, first_stop_before(text, set, last_whole)) << name << " " << m;
            if (!is_boundary(boundaries, m)) {
                EXPECT_EQ(scalar_utf8(suffix, set).length, 0u) << name << " " << m;
            }
        }
    }
}

// Each ill-formed kind put into the well-formed text at every offset; at a
// character boundary the span must end at its first byte that is not whole.
TEST_P(SpanKernels, Utf8IllFormedSequencesAtEveryOffsetOfLongText) {
    std::vector<std::size_t> boundaries;
    const Bytes text = utf8_text(boundaries);
    for (const char* name : {"none", "ESC", "control codes, CR, LF"}) {
        const StopSet& set = stop_set_named(name);
        for (const IllFormed& bad : ill_formed) {
            for (std::size_t at = 0; at <= text.size(); ++at) {
                Bytes input(text.begin(), text.begin() + static_cast<long>(at));
                input.insert(input.end(), bad.bytes.begin(), bad.bytes.end());
                input.insert(input.end(), text.begin() + static_cast<long>(at), text.end());
                const auto what = [&] { return std::string(bad.name) + " at " + std::to_string(at) + " of the text"; };
                if (!kernels_agree(input, set, what)) return;
                if (is_boundary(boundaries, at)) {
                    const std::size_t end = first_stop_before(input, set, at + bad.whole);
                    EXPECT_EQ(scalar_utf8(input, set).length, end) << what();
                }
            }
        }
    }
}

// scan_cuts: the stop sets a run whose spans take cuts has (its line ends,
// ESC with e) and one above 7F, each with cut sets that reach each kind of
// cut test: one byte, bytes below 80, those and FF, any byte. No cut byte is a
// stop, a CR or an LF.
// The byte sets that the stop and cut sets of the kernels with cuts are made
// of, one function each, named as the sets' names read.
namespace byte_set {
bool none(int) { return false; }
bool line_ends(int v) { return v == CR || v == LF; }
bool line_ends_esc(int v) { return v == CR || v == LF || v == 0x1B; }
bool esc(int v) { return v == 0x1B; }
bool ff(int v) { return v == 0xFF; }
bool space(int v) { return v == 0x20; }
bool controls(int v) { return vok_test::in_control_set(v); }
bool controls_below_80(int v) { return v < 0x80 && vok_test::in_control_set(v); }
bool utf8_cuts(int v) { return vok_test::in_utf8_set(v); }
// Bytes in three of the nibble tables' rows and one alone.
bool spread(int v) { return v == 0x1B || v >> 4 == 0xB || v == 0x41 || v == 0xFE; }
}  // namespace byte_set

StopSet make_cut_set(const char* name, bool (*stop)(int), bool (*cut)(int)) {
    StopSet set = make_stop_set(name, stop);
    bool cuts[256];
    set.members.clear();
    for (int v = 0; v < 256; ++v) {
        cuts[v] = cut(v) && !stop(v) && v != CR && v != LF;
        if (cuts[v]) set.members.push_back(v);
    }
    vok::set_span_cuts(cuts, set.stops);
    return set;
}

const std::vector<StopSet>& cut_sets() {
    static const std::vector<StopSet> sets = {
        make_cut_set("no stop, cut 20", byte_set::none, byte_set::space),
        make_cut_set("no stop, cut control codes", byte_set::none, byte_set::controls),
        make_cut_set("no stop, cut control codes below 80", byte_set::none, byte_set::controls_below_80),
        make_cut_set("no stop, cut 1B 41 FE row B", byte_set::none, byte_set::spread),
        make_cut_set("stop CR LF, cut 1B", byte_set::line_ends, byte_set::esc),
        make_cut_set("stop CR LF, cut control codes", byte_set::line_ends, byte_set::controls),
        make_cut_set("stop CR LF 1B, cut control codes", byte_set::line_ends_esc, byte_set::controls),
        make_cut_set("stop 1B, cut 20", byte_set::esc, byte_set::space),
        make_cut_set("stop FF, cut 1B 41 FE row B", byte_set::ff, byte_set::spread),
        make_cut_set("stop FF, cut control codes below 80", byte_set::ff, byte_set::controls_below_80),
    };
    return sets;
}

// What a scan_cuts run leaves: the span, the bytes copied and the code counts.
struct CutRun {
    SpanScan span;
    Bytes copy;
    std::vector<vok::Count> code_counts;
    bool wrote_past_n = false;
};

CutRun run_cuts(vok::CutSpanKernel kernel, const Bytes& input, const std::uint8_t* data, const StopSet& set,
                bool copying) {
    CutRun run;
    run.code_counts.assign(256, 0);
    Bytes copy(input.size() + 1, 0x5A);
    run.span = kernel(data, input.size(), set.stops, copying ? copy.data() : nullptr, run.code_counts.data());
    run.wrote_past_n = copy.back() != 0x5A;
    if (copying) run.copy.assign(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(std::min(run.span.kept, input.size())));
    return run;
}

std::string show(const CutRun& r) {
    vok::Count cuts = 0;
    for (vok::Count c : r.code_counts) cuts += c;
    return show(r.span) + " kept " + std::to_string(r.span.kept) + " cut_crlf " + std::to_string(r.span.cut_crlf) +
           " first " + std::to_string(r.span.first_kept) + " last " + std::to_string(r.span.last_kept) +
           " cuts counted " + std::to_string(cuts) + (r.wrote_past_n ? " (wrote past n)" : "") + "\n    copy " +
           hex(r.copy);
}

bool same(const CutRun& a, const CutRun& b) {
    return same(a.span, b.span) && a.span.kept == b.span.kept && a.span.cut_crlf == b.span.cut_crlf &&
           a.span.first_kept == b.span.first_kept && a.span.last_kept == b.span.last_kept && a.copy == b.copy &&
           a.code_counts == b.code_counts && !a.wrote_past_n && !b.wrote_past_n;
}

// The twin's own copy of scan_cuts must be the span's bytes less its cuts
// (scan_utf8_cuts keeps the bytes of whole sequences too); the vector kernel,
// with and without a copy, must leave what the twin leaves.
template <typename What>
bool cut_kernels_agree(const Bytes& input, const StopSet& set, What what,
                       vok::CutSpanKernel vok::SpanKernels::*kernel = &vok::SpanKernels::scan_cuts) {
    const Bytes exact(input.begin(), input.end());
    const Bytes padded = with_bytes_past_the_end(input);
    const bool utf8 = kernel == &vok::SpanKernels::scan_utf8_cuts;
    for (const Bytes* buffer : {&exact, &padded}) {
        const CutRun want = run_cuts(vok::scalar_kernels().*kernel, input, buffer->data(), set, true);
        Bytes kept;
        for (std::size_t i = 0; i < want.span.length; ++i) {
            if (set.stops.sequences && input[i] == 0x1B) {
                i = vok::sequence_end(input.data(), input.size(), i, [](std::uint8_t) {}) - 1;
            } else if (!set.stops.cut[input[i]]) {
                kept.push_back(input[i]);
            }
        }
        if (utf8) kept = want.copy;
        CutRun got = run_cuts(vector_set->*kernel, input, buffer->data(), set, true);
        CutRun counting = run_cuts(vector_set->*kernel, input, buffer->data(), set, false);
        counting.copy = got.copy;
        // The kernel of a run that shows no line count: all but those counts.
        CutRun uncounted = utf8 ? want : run_cuts(vector_set->scan_cuts_uncounted, input, buffer->data(), set, true);
        uncounted.span.cr = want.span.cr;
        uncounted.span.lf = want.span.lf;
        uncounted.span.crlf = want.span.crlf;
        uncounted.span.cut_crlf = want.span.cut_crlf;
        if (want.copy == kept && same(got, want) && same(counting, want) && same(uncounted, want)) continue;
        ADD_FAILURE() << (utf8 ? "scan_utf8_cuts, " : "scan_cuts, ") << set.name << ", " << what() << ", "
                      << (buffer == &exact ? "at the end of its allocation" : "before bytes past the end")
                      << ":\n  vector " << show(got) << "\n  counting " << show(counting) << "\n  uncounted "
                      << show(uncounted) << "\n  scalar " << show(want) << (want.copy == kept ? "" : " (a wrong copy)")
                      << "\n  input " << hex(input);
        return false;
    }
    return true;
}

// Bytes that stop no span of the set, a quarter of them its cuts, in turn, and
// an eighth CR or LF.
Bytes bytes_with_cuts(std::size_t n, const StopSet& set, bool any_value, std::size_t& next_cut, std::mt19937& rng) {
    Bytes bytes;
    while (bytes.size() < n) {
        const std::uint32_t r = rng();
        int v = any_value ? static_cast<int>(r & 0xFF) : 0x20 + static_cast<int>(r % 95);
        if ((r >> 8) % 4 == 0) v = set.members[next_cut++ % set.members.size()];
        if ((r >> 8) % 8 == 1) v = (r >> 11) % 2 ? CR : LF;
        if (!set.stops.stop[v]) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

// Each insert at each offset of inputs with cuts of every length: a stop, a CR
// and an LF that cuts part, a run of cuts longer than the widest vector, an
// LF after a cut; so that each meets every lane, every vector boundary and
// the scalar start and end.
TEST_P(SpanKernels, CutsAtEveryOffsetOfEveryLength) {
    std::mt19937 rng(5);
    for (const StopSet& set : cut_sets()) {
        std::size_t next_cut = 0;
        int stop_byte = -1;
        for (int v = 0; v < 256 && stop_byte < 0; ++v) stop_byte = set.stops.stop[v] ? v : -1;
        for (std::size_t n = 0; n <= longest_cut_sweep; ++n) {
            {
                const bool any_value = n % 2 == 1;  // every value in every other length
                const Bytes plain = bytes_with_cuts(n, set, any_value, next_cut, rng);
                const auto base = [&] { return std::to_string(n) + (any_value ? " bytes of any value" : " ASCII bytes"); };
                if (!cut_kernels_agree(plain, set, base)) return;
                const std::uint8_t cut = static_cast<std::uint8_t>(set.members[n % set.members.size()]);
                struct CutInsert {
                    const char* name;
                    Bytes bytes;
                };
                const CutInsert inserts[] = {
                    {"a stop", stop_byte < 0 ? Bytes{} : Bytes{static_cast<std::uint8_t>(stop_byte)}},
                    {"CR, a cut, LF", {CR, cut, LF}},
                    {"CR, 3 cuts, LF", {CR, cut, cut, cut, LF}},
                    {"70 cuts", Bytes(70, cut)},
                    {"a cut, LF", {cut, LF}},
                };
                for (const CutInsert& insert : inserts) {
                    if (insert.bytes.empty()) continue;
                    for (std::size_t at = 0; at < n; ++at) {
                        Bytes input = plain;
                        for (std::size_t i = 0; i < insert.bytes.size() && at + i < n; ++i) input[at + i] = insert.bytes[i];
                        const auto what = [&] { return base() + ", " + insert.name + " at " + std::to_string(at); };
                        if (!cut_kernels_agree(input, set, what)) return;
                    }
                }
            }
        }
    }
}

// Long spans with cuts: past the lane counters' sums, all cut, and all cut
// but a CR at the start and an LF at the end.
TEST_P(SpanKernels, LongSpansWithCuts) {
    std::mt19937 rng(13);
    constexpr std::size_t n = 20000;
    for (const StopSet& set : cut_sets()) {
        std::size_t next_cut = 0;
        for (bool any_value : {false, true}) {
            if (!cut_kernels_agree(bytes_with_cuts(n, set, any_value, next_cut, rng), set,
                                   [] { return std::string("cuts spread"); })) {
                return;
            }
        }
        Bytes all_cut(n, static_cast<std::uint8_t>(set.members.back()));
        if (!cut_kernels_agree(all_cut, set, [] { return std::string("every byte cut"); })) return;
        all_cut.front() = CR;
        all_cut.back() = LF;
        if (!set.stops.stop[CR] && !cut_kernels_agree(all_cut, set, [] { return std::string("CR, cuts, LF"); })) return;
    }
}


// Three vectors of the widest kind and the scalar ends; where the tests run
// many times slower, two.
std::size_t longest_line_sweep() { return vok_test::small_inputs() ? 140 : longest_cut_sweep; }

// scan_lines: the conversions of l, r and d, each with the stops a run of it
// has (its CR or LF or both, alone, with ESC, with the control codes).
struct Conversion {
    const char* name;
    unsigned flags;
};
const Conversion conversions[] = {
    {"l", vok::LF_TO_CRLF},
    {"r", vok::CR_TO_CRLF},
    {"d", vok::CRLF_TO_LF},
    {"l r", vok::LF_TO_CRLF | vok::CR_TO_CRLF},
    {"d r", vok::CRLF_TO_LF | vok::CR_TO_CRLF},
};

StopSet line_stop_set(const Conversion& c, int extra) {
    const bool lf = c.flags & vok::LF_TO_CRLF;
    auto in = [&](int v) {
        return (v == LF && lf) || (v == CR && !(c.flags == vok::LF_TO_CRLF)) ||
               (extra == 1 && v == 0x1B) || (extra == 2 && vok_test::in_control_set(v));
    };
    StopSet set = make_stop_set("", in);
    set.name = extra == 0 ? "its line ends" : extra == 1 ? "its line ends and ESC" : "its line ends and control codes";
    return set;
}

// What a scan_lines run leaves: the scan and the bytes it says it wrote.
struct LineRun {
    vok::LineScan scan;
    Bytes written;
    bool wrote_past_room = false;
};

LineRun run_lines(vok::LineSpanKernel kernel, const Bytes& input, const std::uint8_t* data, const StopSet& set,
                  unsigned flags, std::size_t room, int prev_out, bool copying) {
    LineRun run;
    const std::size_t most = std::min(room, 2 * input.size());
    Bytes copy(most + 1, 0x5A);
    run.scan = kernel(data, input.size(), set.stops, copying ? copy.data() : nullptr, room, flags, prev_out);
    run.wrote_past_room = copy.back() != 0x5A || run.scan.written > most;
    if (copying) run.written.assign(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(std::min(run.scan.written, most)));
    return run;
}

std::string show(const LineRun& r) {
    const vok::LineScan& s = r.scan;
    return show(s.span) + " copied " + std::to_string(s.span.copied) + " written " + std::to_string(s.written) +
           " out cr " + std::to_string(s.out_cr) + " lf " + std::to_string(s.out_lf) + " crlf " +
           std::to_string(s.out_crlf) + " converted cr " + std::to_string(s.cr_converted) + " lf " +
           std::to_string(s.lf_converted) + " removed " + std::to_string(s.cr_removed) +
           (r.wrote_past_room ? " (wrote past its room)" : "") + "\n    written " + hex(r.written);
}

bool same(const LineRun& a, const LineRun& b) {
    const vok::LineScan &x = a.scan, &y = b.scan;
    return same(x.span, y.span) && x.written == y.written && x.out_cr == y.out_cr && x.out_lf == y.out_lf &&
           x.out_crlf == y.out_crlf && x.cr_converted == y.cr_converted && x.lf_converted == y.lf_converted &&
           x.cr_removed == y.cr_removed && a.written == b.written && !a.wrote_past_room && !b.wrote_past_room;
}

// The vector kernel, with and without a copy, must leave what the twin leaves.
template <typename What>
bool line_kernels_agree(const Bytes& input, const StopSet& set, const Conversion& c, std::size_t room, int prev_out,
                        What what) {
    const Bytes exact(input.begin(), input.end());
    const Bytes padded = with_bytes_past_the_end(input);
    for (const Bytes* buffer : {&exact, &padded}) {
        const LineRun want = run_lines(vok::scalar_kernels().scan_lines, input, buffer->data(), set, c.flags, room,
                                       prev_out, true);
        const LineRun got = run_lines(vector_set->scan_lines, input, buffer->data(), set, c.flags, room, prev_out, true);
        LineRun counting =
            run_lines(vector_set->scan_lines, input, buffer->data(), set, c.flags, room, prev_out, false);
        counting.written = got.written;
        if (same(got, want) && same(counting, want)) continue;
        ADD_FAILURE() << "scan_lines, " << c.name << ", stops " << set.name << ", room " << room << ", after "
                      << prev_out << ", " << what() << ", "
                      << (buffer == &exact ? "at the end of its allocation" : "before bytes past the end")
                      << ":\n  vector " << show(got) << "\n  counting " << show(counting) << "\n  scalar "
                      << show(want) << "\n  input " << hex(input);
        return false;
    }
    return true;
}

// Each run of line ends at each offset of plain inputs of every length, in
// each conversion with each of its stop sets, after a plain byte and after a
// CR, with the room unlimited and cut short at places that move with the
// length, so that a step that does not fit meets every lane.
TEST_P(SpanKernels, LineEndsAtEveryOffsetOfEveryLength) {
    std::mt19937 rng(17);
    const std::vector<Bytes> inserts = {{CR}, {LF}, {CR, LF}, {CR, CR, LF}, {LF, CR}, {CR, 0x1B}, {0x1B},
                                        {CR, CR, CR}};
    const std::size_t unlimited = static_cast<std::size_t>(-1);
    for (const Conversion& c : conversions) {
        for (int extra = 0; extra < 3; ++extra) {
            const StopSet set = line_stop_set(c, extra);
            for (std::size_t n = 0; n <= longest_line_sweep(); ++n) {
                const bool any_value = n % 2 == 1;
                Bytes plain;
                while (plain.size() < n) {
                    const std::uint32_t r = rng();
                    int v = any_value ? static_cast<int>(r & 0xFF) : 0x20 + static_cast<int>(r % 95);
                    if ((r >> 8) % 16 == 0) v = (r >> 12) % 2 ? CR : LF;
                    if (!set.stops.stop[v] || v == CR || v == LF) plain.push_back(static_cast<std::uint8_t>(v));
                }
                const std::size_t rooms[] = {unlimited, n, n - n / 3, n / 2 + 1};
                const auto base = [&] { return std::to_string(n) + (any_value ? " bytes of any value" : " ASCII bytes"); };
                for (std::size_t room : rooms) {
                    for (int prev_out : {0x41, CR}) {
                        if (!line_kernels_agree(plain, set, c, room, prev_out, base)) return;
                    }
                }
                for (std::size_t k = 0; k < inserts.size(); ++k) {
                    for (std::size_t at = 0; at < n; ++at) {
                        Bytes input = plain;
                        for (std::size_t i = 0; i < inserts[k].size() && at + i < n; ++i) input[at + i] = inserts[k][i];
                        const std::size_t room = rooms[(at + k) % 4];
                        const int prev_out = (at + n) % 3 == 0 ? CR : 0x41;
                        const auto what = [&] { return base() + ", " + hex(inserts[k]) + " at " + std::to_string(at); };
                        if (!line_kernels_agree(input, set, c, room, prev_out, what)) return;
                    }
                }
            }
        }
    }
}

// The twin on cases whose outcome is known: what each conversion writes, and
// where a span ends before a CR that d would withhold and before a step
// that does not fit.
TEST(LineWalk, WhatEachConversionWritesAndWhereTheSpanEnds) {
    struct Case {
        const char* conversion;
        std::string input;
        std::size_t room;
        int prev_out;
        std::string written;
        std::size_t length;
    };
    const std::size_t unlimited = static_cast<std::size_t>(-1);
    const Case cases[] = {
        {"l", "a\nb\r\nc", unlimited, 0x41, "a\r\nb\r\nc", 6},
        {"l", "\nb", unlimited, CR, "\nb", 2},
        {"l", "ab\ncd", 3, 0x41, "ab", 2},  // the LF's step writes two bytes
        {"l", "ab\ncd", 4, 0x41, "ab\r\n", 3},
        {"r", "a\rb\r\nc\r", unlimited, 0x41, "a\r\nb\r\nc\r", 7},  // the last CR stays held
        {"r", "\r\rx", 4, 0x41, "\r\n\r", 2},                      // x's step writes LF x
        {"d", "a\r\nb\rc", unlimited, 0x41, "a\nb\rc", 6},
        {"d", "ab\r", unlimited, 0x41, "ab", 2},  // a withheld CR does not end a span
        {"d", "a\r\x1B", unlimited, 0x41, "a", 1},
        {"d", "\r\r\nx", unlimited, 0x41, "\r\nx", 4},
        {"d", "a\r\rb", 3, 0x41, "a", 1},  // b's step would write the second CR and b
        {"d r", "a\rb\r\nc\r\r", unlimited, 0x41, "a\nb\nc", 6},
        {"l r", "\r\n\n\rx", unlimited, 0x41, "\r\n\r\n\r\nx", 5},
    };
    for (const Case& k : cases) {
        unsigned flags = 0;
        for (const Conversion& c : conversions) {
            if (std::strcmp(c.name, k.conversion) == 0) flags = c.flags;
        }
        const StopSet set = line_stop_set({k.conversion, flags}, 1);
        const Bytes input(k.input.begin(), k.input.end());
        const LineRun run = run_lines(vok::scalar_kernels().scan_lines, input, input.data(), set, flags, k.room,
                                      k.prev_out, true);
        EXPECT_EQ(std::string(run.written.begin(), run.written.end()), k.written) << k.conversion << " " << hex(input);
        EXPECT_EQ(run.scan.span.length, k.length) << k.conversion << " " << hex(input);
    }
}

// The pair kernel in each two-byte mode, with stop sets of every kind of
// stop test: none, one byte, bytes below 80 (some of them second bytes of
// Shift JIS), below 80 and FF, and the mask's, which holds most leads and
// second bytes of Shift JIS and EUC, as the mask letters make them, with the
// line ends that l and r convert.
const KernelFunction pair_kernel = {"scan_pairs", &vok::SpanKernels::scan_pairs, true};

struct PairMode {
    const char* name;
    vok::KanjiMode mode;
};
const PairMode pair_modes[] = {
    {"Shift JIS", vok::KanjiMode::sjis}, {"EUC", vok::KanjiMode::euc}, {"JIS", vok::KanjiMode::jis}};

// The stop set with the pair parts of the mode, which forms_pair gives.
StopSet with_pair_parts(const StopSet& set, vok::KanjiMode mode) {
    StopSet paired = set;
    std::uint8_t part[256] = {};
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            if (!vok_test::forms_pair(mode, a, b)) continue;
            part[a] |= vok::PAIR_FIRST;
            part[b] |= vok::PAIR_SECOND;
        }
    }
    vok::set_pair_parts(part, paired.stops);
    return paired;
}

const std::vector<StopSet>& pair_stop_sets() {
    static const std::vector<StopSet> sets = {
        stop_set_named("none"),
        stop_set_named("ESC"),
        stop_set_named("row 4"),
        stop_set_named("control codes"),
        make_stop_set("mask, CR, LF", [](int v) { return vok_test::in_mask_set(v) || v == CR || v == LF; }),
        // a third of the values at random: rows of more kinds than the kernel's one-look classes hold
        make_stop_set("scattered", [rng = std::mt19937(23)](int) mutable { return rng() % 3 == 0; }),
    };
    return sets;
}

// The byte values of a mode by what they may be in a pair: both parts, the
// first alone, the second alone, neither.
struct PairBytes {
    std::vector<std::uint8_t> both, first_only, second_only, neither;
};
PairBytes pair_bytes(const StopSet& set) {
    PairBytes b;
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t part = set.stops.pair_part[v] & (vok::PAIR_FIRST | vok::PAIR_SECOND);
        const std::uint8_t byte = static_cast<std::uint8_t>(v);
        if (part == (vok::PAIR_FIRST | vok::PAIR_SECOND)) b.both.push_back(byte);
        if (part == vok::PAIR_FIRST) b.first_only.push_back(byte);
        if (part == vok::PAIR_SECOND) b.second_only.push_back(byte);
        if (part == 0 && !set.stops.stop[v] && v != CR && v != LF) b.neither.push_back(byte);
    }
    return b;
}

std::uint8_t any_of(const std::vector<std::uint8_t>& values, std::mt19937& rng) {
    return values[rng() % values.size()];
}

// Mostly pair parts, in runs of random length, so that the runs of places
// where a pair may begin are of either parity and cross the 64-byte blocks;
// now and then a byte of no pair, a CR, an LF or a stop.
Bytes pair_heavy_bytes(std::size_t n, const StopSet& set, const PairBytes& b, std::mt19937& rng) {
    Bytes bytes;
    while (bytes.size() < n) {
        const std::uint32_t r = rng() % 32;
        if (r < 20) {
            bytes.insert(bytes.end(), 1 + rng() % 9, any_of(b.both, rng));
        } else if (r < 23 && !b.first_only.empty()) {
            bytes.push_back(any_of(b.first_only, rng));
        } else if (r < 26 && !b.second_only.empty()) {
            bytes.push_back(any_of(b.second_only, rng));
        } else if (r < 28) {
            bytes.push_back(any_of(b.neither, rng));
        } else if (r < 30) {
            bytes.push_back(r % 2 ? CR : LF);
        } else if (!set.members.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(set.members[rng() % set.members.size()]));
        }
    }
    bytes.resize(n);
    return bytes;
}

// Each insert at each offset of every length, in pair-heavy text and in one
// unbroken run of bytes that may be either part, where the insert decides the
// parity of the runs before and after it: a stop, a byte of no pair, a CR, an
// LF, a first part alone, a second part alone and a CR LF.
TEST_P(SpanKernels, PairsAtEveryOffsetOfEveryLength) {
    std::mt19937 rng(17);
    const std::size_t longest = vok_test::small_inputs() ? 140 : 200;
    for (const PairMode& mode : pair_modes) {
        for (const StopSet& plain_set : pair_stop_sets()) {
            const StopSet set = with_pair_parts(plain_set, mode.mode);
            // The sets reach both ways of classifying a block.
            EXPECT_EQ(set.stops.pair_classes.fits, std::strcmp(set.name, "scattered") != 0) << set.name;
            const PairBytes b = pair_bytes(set);
            std::size_t next_member = 0;
            for (std::size_t n = 0; n <= longest; ++n) {
                const Bytes mixed = pair_heavy_bytes(n, set, b, rng);
                const Bytes run(n, any_of(b.both, rng));
                const auto base = [&](const Bytes& text) {
                    return std::string(mode.name) + ", " + std::to_string(n) +
                           (&text == &run ? " bytes of one run" : " pair-heavy bytes");
                };
                if (!kernel_agrees(pair_kernel, mixed, set, [&] { return base(mixed); })) return;
                if (!kernel_agrees(pair_kernel, run, set, [&] { return base(run); })) return;
                for (std::size_t at = 0; at < n; ++at) {
                    const std::vector<std::pair<const char*, Bytes>> inserts = {
                        {"a stop",
                         set.members.empty()
                             ? Bytes{}
                             : Bytes{static_cast<std::uint8_t>(set.members[next_member++ % set.members.size()])}},
                        {"a byte of no pair", {any_of(b.neither, rng)}},
                        {"CR", {CR}},
                        {"LF", {LF}},
                        {"CR LF", {CR, LF}},
                        {"a first part alone", b.first_only.empty() ? Bytes{} : Bytes{any_of(b.first_only, rng)}},
                        {"a second part alone", b.second_only.empty() ? Bytes{} : Bytes{any_of(b.second_only, rng)}},
                    };
                    for (const auto& [name, bytes] : inserts) {
                        if (bytes.empty()) continue;
                        for (const Bytes* text : {&mixed, &run}) {
                            Bytes input = *text;
                            for (std::size_t i = 0; i < bytes.size() && at + i < n; ++i) input[at + i] = bytes[i];
                            const auto what = [&] { return base(*text) + ", " + name + " at " + std::to_string(at); };
                            if (!kernel_agrees(pair_kernel, input, set, what)) return;
                        }
                    }
                }
            }
        }
    }
}

// Long pair-heavy text, past many blocks, and one run of 20000 bytes that may
// be either part, whole and with a stop near its end at each parity.
TEST_P(SpanKernels, LongPairSpans) {
    std::mt19937 rng(19);
    constexpr std::size_t n = 20000;
    for (const PairMode& mode : pair_modes) {
        for (const StopSet& plain_set : pair_stop_sets()) {
            const StopSet set = with_pair_parts(plain_set, mode.mode);
            const PairBytes b = pair_bytes(set);
            const auto what = [&] { return std::string(mode.name) + ", long text, stops " + set.name; };
            for (int round = 0; round < 4; ++round) {
                if (!kernel_agrees(pair_kernel, pair_heavy_bytes(n, set, b, rng), set, what)) return;
            }
            Bytes run(n, any_of(b.both, rng));
            if (!kernel_agrees(pair_kernel, run, set, what)) return;
            if (set.members.empty()) continue;
            for (std::size_t at : {n - 100, n - 99}) {
                Bytes stopped = run;
                stopped[at] = static_cast<std::uint8_t>(set.members.front());
                if (!kernel_agrees(pair_kernel, stopped, set, what)) return;
            }
        }
    }
}

// scan_utf8_cuts: the stops a UTF-8 run has (none, its line ends, and ESC
// with e, all below 80) with the cuts of utf8_table and control_table, which
// keeps the bytes 80-FE that are in no sequence.
const std::vector<StopSet>& utf8_cut_sets() {
    static const std::vector<StopSet> sets = {
        make_cut_set("no stop, cut as utf8_table", byte_set::none, byte_set::utf8_cuts),
        make_cut_set("stop CR LF, cut as utf8_table", byte_set::line_ends, byte_set::utf8_cuts),
        make_cut_set("stop CR LF 1B, cut as control_table", byte_set::line_ends_esc, byte_set::controls),
    };
    return sets;
}

// The pieces of the random UTF-8 mixes: ASCII, line ends, cut codes below 80,
// every well-formed and every ill-formed kind, and a sequence or a stray
// between a CR and an LF.
std::vector<Bytes> utf8_pieces() {
    std::vector<Bytes> pieces;
    const auto add = [&pieces](const std::string& b) { pieces.emplace_back(b.begin(), b.end()); };
    for (const char* piece : {"a", "z ", "\r", "\n", "\r\n", "\x01", "\x1B", "\x7F", "\r\xC3\xA9\n", "\r\xC3\n",
                              "\r\x80\x1B\n", "\r\xE3\x81\x82\xFF\n"}) {
        add(piece);
    }
    for (const char* sequence : well_formed) add(sequence);
    for (const IllFormed& bad : ill_formed) add(bad.bytes);
    return pieces;
}

Bytes utf8_mix(std::size_t n, const std::vector<Bytes>& pieces, std::mt19937& rng) {
    Bytes bytes;
    while (bytes.size() < n) {
        // Letters half the time, so that vectors of whole characters come too.
        const Bytes& piece = rng() % 2 ? pieces[0] : pieces[rng() % pieces.size()];
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.resize(n);
    return bytes;
}

// Random mixes of every length, and each piece put at each offset of them,
// in each set in turn: so that each kind meets every lane, both sides of
// every vector boundary, the round ends and the scalar start and end.
TEST_P(SpanKernels, Utf8CutsAtEveryOffsetOfEveryLength) {
    std::mt19937 rng(17);
    const std::vector<Bytes> pieces = utf8_pieces();
    const std::vector<StopSet>& sets = utf8_cut_sets();
    const auto agree = [](const Bytes& input, const StopSet& set, auto what) {
        return cut_kernels_agree(input, set, what, &vok::SpanKernels::scan_utf8_cuts);
    };
    for (std::size_t n = 0; n <= longest_cut_sweep; ++n) {
        const Bytes mix = utf8_mix(n, pieces, rng);
        for (const StopSet& set : sets) {
            if (!agree(mix, set, [&] { return "a mix of " + std::to_string(n) + " bytes"; })) return;
        }
        for (std::size_t at = 0; at < n; ++at) {
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                Bytes input = mix;
                for (std::size_t i = 0; i < pieces[k].size() && at + i < n; ++i) input[at + i] = pieces[k][i];
                const StopSet& set = sets[(at + k) % sets.size()];
                const auto what = [&] {
                    return "a mix of " + std::to_string(n) + " bytes with " + hex(pieces[k]) + " at " + std::to_string(at);
                };
                if (!agree(input, set, what)) return;
            }
        }
    }
}

// ASCII text with CR LF line ends, long enough for rounds of ASCII after
// rounds of ASCII, with each piece at each offset of it in each set: the
// kernel leaves such rounds at the piece, whatever it is.
TEST_P(SpanKernels, Utf8CutsInLongAscii) {
    const std::vector<Bytes> pieces = utf8_pieces();
    const std::size_t n = vok_test::small_inputs() ? 600 : 1200;
    Bytes ascii(n);
    for (std::size_t i = 0; i < n; ++i) {
        ascii[i] = i % 61 == 59 ? CR : i % 61 == 60 ? LF : static_cast<std::uint8_t>('a' + i % 26);
    }
    for (std::size_t at = 0; at < n; ++at) {
        const Bytes& piece = pieces[at % pieces.size()];
        Bytes input = ascii;
        for (std::size_t i = 0; i < piece.size() && at + i < n; ++i) input[at + i] = piece[i];
        for (const StopSet& set : utf8_cut_sets()) {
            const auto what = [&] { return "ASCII with " + hex(piece) + " at " + std::to_string(at); };
            if (!cut_kernels_agree(input, set, what, &vok::SpanKernels::scan_utf8_cuts)) return;
        }
    }
}

// Long spans: well-formed text, the same with a stray after every few
// characters (Latin-1 text read as UTF-8), and all strays.
TEST_P(SpanKernels, LongUtf8SpansWithCuts) {
    std::vector<std::size_t> boundaries;
    const Bytes text = utf8_text(boundaries);
    std::mt19937 rng(19);
    Bytes long_text, latin1;
    while (long_text.size() < 20000) long_text.insert(long_text.end(), text.begin(), text.end());
    for (std::size_t i = 0; i < long_text.size(); ++i) {
        const std::uint8_t b = long_text[i];
        latin1.push_back(b >= 0x80 ? static_cast<std::uint8_t>(0xC0 + rng() % 64) : b);
    }
    for (const StopSet& set : utf8_cut_sets()) {
        for (const Bytes* input : {&long_text, &latin1}) {
            if (!cut_kernels_agree(*input, set, [] { return std::string("long text"); },
                                   &vok::SpanKernels::scan_utf8_cuts)) {
                return;
            }
        }
        const Bytes strays(20000, 0xC3);
        if (!cut_kernels_agree(strays, set, [] { return std::string("all C3"); }, &vok::SpanKernels::scan_utf8_cuts)) return;
    }
}

// scan_cuts with e: ESC begins a sequence that the kernel cuts whole where
// it ends within n. The stop sets a run with e has (none, or its line ends),
// with cut sets of each kind of cut test; one with stops above 7F reaches the
// tables' other half. ESC is no stop and no cut.
StopSet make_sequence_set(const char* name, bool (*stop)(int), bool (*cut)(int)) {
    StopSet set = make_cut_set(name, [](int) { return false; }, [](int) { return false; });
    bool stops[256];
    bool cuts[256];
    set.members.clear();
    for (int v = 0; v < 256; ++v) {
        stops[v] = stop(v) && v != 0x1B;
        cuts[v] = cut(v) && !stops[v] && v != CR && v != LF && v != 0x1B;
        if (cuts[v]) set.members.push_back(v);
    }
    vok::build_span_stops(stops, set.stops);
    vok::set_span_cuts(cuts, set.stops);
    vok::set_span_sequences(set.stops);
    return set;
}

const std::vector<StopSet>& sequence_sets() {
    static const std::vector<StopSet> sets = {
        make_sequence_set("sequences, no stop, no cut", byte_set::none, byte_set::none),
        make_sequence_set("sequences, no stop, cut 20", byte_set::none, byte_set::space),
        make_sequence_set("sequences, stop CR LF, no cut", byte_set::line_ends, byte_set::none),
        make_sequence_set("sequences, stop CR LF, cut control codes", byte_set::line_ends, byte_set::controls),
        make_sequence_set("sequences, no stop, cut control codes", byte_set::none, byte_set::controls),
        make_sequence_set("sequences, stop FF, cut control codes below 80", byte_set::ff, byte_set::controls_below_80),
    };
    return sets;
}

// Plain text, now and then a CR or an LF, and a cut of the set if it has any.
Bytes text_around_sequences(std::size_t n, const StopSet& set, std::mt19937& rng) {
    Bytes bytes;
    std::size_t next_cut = 0;
    while (bytes.size() < n) {
        const std::uint32_t r = rng();
        int v = 0x20 + static_cast<int>(r % 95);
        if ((r >> 8) % 8 == 0) v = (r >> 11) % 2 ? CR : LF;
        if ((r >> 8) % 8 == 1 && !set.members.empty()) v = set.members[next_cut++ % set.members.size()];
        if (!set.stops.stop[v]) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

// Each kind of sequence, whole, broken and cut off, at each offset of inputs
// of every length: so that each meets every lane, a round's end and the
// scalar start and end, and runs on past the round it begins in.
TEST_P(SpanKernels, SequencesAtEveryOffsetOfEveryLength) {
    const std::string long_string = "\x1B]8;;" + std::string(150, 'u') + "\x07";
    const std::vector<std::string> inserts = {
        "\x1B[1;31m",        "\x1B[0m\x1B[1m",  "\x1B]0;title\x07",   "\x1B]8;;u\x1B\\",
        "\r\x1B[m\n",        "\r\x1B]t\x07\n",  "\r\x07\x1B(B\x01\n", std::string("\x1B[1\x00;\x7Fm", 8),
        "\x1B]t\x18x",        "\x1BPq\x1Ay",     "\x1B[3\nx",          "\x1B(\x80",
        "\x1B\x1B\x1B",       "\x1B",            "\x1B]" + std::string(70, 't') + "\x07",
        long_string,
    };
    std::mt19937 rng(17);
    for (const StopSet& set : sequence_sets()) {
        for (std::size_t n = 0; n <= longest_cut_sweep; ++n) {
            const Bytes plain = text_around_sequences(n, set, rng);
            if (!cut_kernels_agree(plain, set, [&] { return std::to_string(n) + " bytes"; })) return;
            for (const std::string& insert : inserts) {
                for (std::size_t at = 0; at < n; ++at) {
                    Bytes input = plain;
                    for (std::size_t i = 0; i < insert.size() && at + i < n; ++i) {
                        input[at + i] = static_cast<std::uint8_t>(insert[i]);
                    }
                    const auto what = [&] {
                        return std::to_string(n) + " bytes, " + hex(Bytes(insert.begin(), insert.end())) + " at " +
                               std::to_string(at);
                    };
                    if (!cut_kernels_agree(input, set, what)) return;
                }
            }
        }
    }
}

// The twin against what the grammar says of a few spans: the bytes of whole
// sequences cut and counted by value, a sequence open at n ending the span at
// its ESC, and a CR and an LF that a sequence parts paired on the kept side.
TEST(ScanCutsTwin, CutsWholeSequencesAndLeavesAnOpenOne) {
    struct Case {
        std::string input;
        std::size_t length, kept;
        vok::Count cut_crlf;
        std::size_t esc_count;  // ESCs counted
    };
    // input, span length, bytes kept, pairs parted, ESCs cut
    const Case cases[] = {
        {"a\x1B[1mb", 6, 2, 0, 1},
        {"a\x1B[1", 1, 1, 0, 0},
        {"\x1B]t\x07\x1B]u", 4, 0, 0, 1},
        {"\r\x1B[m\x1B(B\n", 8, 2, 1, 2},
        {"\x1B]t\x1B\\x", 6, 1, 0, 2},
        {"\x1B[3\nx", 5, 2, 0, 1},
    };
    const StopSet& set = sequence_sets()[0];
    for (const Case& c : cases) {
        const Bytes input(c.input.begin(), c.input.end());
        const CutRun run = run_cuts(vok::scalar_kernels().scan_cuts, input, input.data(), set, true);
        EXPECT_EQ(run.span.length, c.length) << hex(input);
        EXPECT_EQ(run.span.kept, c.kept) << hex(input);
        EXPECT_EQ(run.span.cut_crlf, c.cut_crlf) << hex(input);
        EXPECT_EQ(run.code_counts[0x1B], static_cast<vok::Count>(c.esc_count)) << hex(input);
        vok::Count cuts = 0;
        for (vok::Count k : run.code_counts) cuts += k;
        EXPECT_EQ(cuts, static_cast<vok::Count>(c.length - c.kept)) << hex(input);
    }
}

}  // namespace

#endif
