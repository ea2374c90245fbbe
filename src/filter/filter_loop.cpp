#include "filter/filter_loop.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"

// The steps below are filter_byte, pass_pair and is_kanji_pair written once
// more for speed, in the same order of counting, writing and reporting, so
// that a per-action line or a refused write meets the very same counts. The
// unit test filter_loop_diff_test holds the two versions together.

namespace vok {

namespace {

// Bits of a byte's class in this run, indexed by the byte value + 1 so that
// EOF (-1) has its own entry. A byte with none of them is kept, touches no
// line-end counter and begins no pair, so it costs one lookup and one branch.
constexpr std::uint8_t CLASS_CUT = 0x01;
constexpr std::uint8_t CLASS_CR = 0x02;
constexpr std::uint8_t CLASS_LF = 0x04;
constexpr std::uint8_t CLASS_END = 0x08;    // EOF: the input has ended or failed
constexpr std::uint8_t CLASS_FIRST = 0x10;  // may begin a pair in the kanji mode in force

// The classes of this run, and which bytes may end a pair; built when the loop starts.
std::uint8_t run_classes[257];
bool pair_seconds[257];

// The class bits that begin and end a pair in each kanji mode.
constexpr std::uint8_t first_bits[] = {0, JIS_FIRST, SJIS_LEAD, EUC_FIRST};
constexpr std::uint8_t second_bits[] = {0, JIS_SECOND, SJIS_TRAIL, EUC_SECOND};

void build_run_classes(const CutTable& table, KanjiMode mode) {
    const auto m = static_cast<std::size_t>(mode);
    run_classes[0] = CLASS_END;
    pair_seconds[0] = false;
    for (int v = 0; v < 256; ++v) {
        std::uint8_t bits = table.entry[v] != 0 ? CLASS_CUT : 0;
        if (v == CR) bits |= CLASS_CR;
        if (v == LF) bits |= CLASS_LF;
        if ((code_class.bits[v] & first_bits[m]) != 0) bits |= CLASS_FIRST;
        run_classes[v + 1] = bits;
        pair_seconds[v + 1] = (code_class.bits[v] & second_bits[m]) != 0;
    }
}

// The look-ahead is held as a long so the lookups need no widening per byte.
std::uint8_t class_of(long c) { return (run_classes + 1)[c]; }
bool ends_pair(long c) { return (pair_seconds + 1)[c]; }

// The options a loop is compiled for, so the per-byte path tests none of them.
constexpr unsigned WRITE = 0x1;       // output_enabled
constexpr unsigned REPORT = 0x2;      // report_actions
constexpr unsigned LF_TO_CRLF = 0x4;  // convert_lf
constexpr unsigned CR_TO_CRLF = 0x8;  // convert_cr
constexpr unsigned FLAG_SETS = 16;

unsigned flags_of(const RunOptions& o) {
    return (o.output_enabled ? WRITE : 0) | (o.report_actions ? REPORT : 0) | (o.convert_lf ? LF_TO_CRLF : 0) |
           (o.convert_cr ? CR_TO_CRLF : 0);
}

// The scalar counters of filter_state, held in locals while the loop runs and
// stored back wherever something outside the loop can look at them.
// code_counts is rarely touched and stays in filter_state.
struct LoopCounters {
    LineTally in_tally;
    LineTally out_tally;
    Count cut_count;
    Count cr_converted;
    Count lf_converted;
    int prev_in;
    int prev_out;
};

[[gnu::always_inline]] inline LoopCounters load_counters() {
    const FilterState& s = filter_state;
    return {s.in_tally, s.out_tally, s.cut_count, s.cr_converted, s.lf_converted, s.prev_in, s.prev_out};
}

[[gnu::always_inline]] inline void store_counters(const LoopCounters& k) {
    FilterState& s = filter_state;
    s.in_tally = k.in_tally;
    s.out_tally = k.out_tally;
    s.cut_count = k.cut_count;
    s.cr_converted = k.cr_converted;
    s.lf_converted = k.lf_converted;
    s.prev_in = static_cast<std::uint16_t>(k.prev_in);
    s.prev_out = static_cast<std::uint16_t>(k.prev_out);
}

// Writes one byte; a refused write ends the run with the counters as they stand.
[[gnu::always_inline]] inline void put_byte(std::FILE* output, int c, const LoopCounters& k) {
    if (__builtin_expect(putc_unlocked(c, output) == EOF, 0)) {
        store_counters(k);
        fail("write error happend");
    }
}

// The keep half of the byte step for a kept CR or LF, with the conversions.
template <unsigned FLAGS>
[[gnu::always_inline]] inline void keep_line_end(std::FILE* output, int c, std::uint8_t bits, LoopCounters& k) {
    k.out_tally.bytes += 1;
    count_line_end(k.out_tally, k.prev_out, c);
    if ((FLAGS & LF_TO_CRLF) && (bits & CLASS_LF)) {
        if (FLAGS & WRITE) put_byte(output, CR, k);
        count_conversion(k.out_tally, k.out_tally.lf, k.lf_converted);
        if (FLAGS & REPORT) {
            store_counters(k);
            report_conversion(c, LF_CONVERSION);
        }
    }
    if (FLAGS & WRITE) put_byte(output, c, k);
    if ((FLAGS & CR_TO_CRLF) && (bits & CLASS_CR)) {
        if (FLAGS & WRITE) put_byte(output, LF, k);
        count_conversion(k.out_tally, k.out_tally.cr, k.cr_converted);
        if (FLAGS & REPORT) {
            store_counters(k);
            report_conversion(c, CR_CONVERSION);
        }
    }
    k.prev_out = c;
}

// The byte step for a byte that is cut or is a line end.
template <unsigned FLAGS>
[[gnu::always_inline]] inline void step_marked_byte(std::FILE* output, int c, std::uint8_t bits, LoopCounters& k) {
    count_line_end(k.in_tally, k.prev_in, c);
    if (bits & CLASS_CUT) {
        k.cut_count += 1;
        filter_state.code_counts[c] += 1;
        if (FLAGS & REPORT) {
            store_counters(k);
            report_cut(c);
        }
    } else {
        keep_line_end<FLAGS>(output, c, bits, k);
    }
    k.prev_in = c;
    k.in_tally.bytes += 1;
}

// The byte step for a plain byte: kept, no line end.
template <unsigned FLAGS>
[[gnu::always_inline]] inline void step_plain_byte(std::FILE* output, int c, LoopCounters& k) {
    k.out_tally.bytes += 1;
    if (FLAGS & WRITE) put_byte(output, c, k);
    k.prev_out = c;
    k.prev_in = c;
    k.in_tally.bytes += 1;
}

template <unsigned FLAGS>
[[gnu::always_inline]] inline void pass_pair_bytes(std::FILE* output, int c1, int c2, LoopCounters& k) {
    if (FLAGS & WRITE) {
        put_byte(output, c1, k);
        put_byte(output, c2, k);
    }
    k.out_tally.bytes += 2;
    k.in_tally.bytes += 2;
}

// The driver's loop: each step reads one byte ahead; a pair takes both bytes,
// otherwise the byte ahead, held here, starts the next step. The byte ahead is
// read before the step, as a push-back loop would, so a refused write leaves
// the input where that loop leaves it.
template <KanjiMode MODE, unsigned FLAGS>
void filter_loop(std::FILE* input, std::FILE* output) {
    LoopCounters k = load_counters();
    long c1 = getc_unlocked(input);
    for (;;) {
        const std::uint8_t bits = class_of(c1);
        if (MODE != KanjiMode::none && (bits & CLASS_FIRST) != 0) {
            const long c2 = getc_unlocked(input);
            if (ends_pair(c2)) {
                pass_pair_bytes<FLAGS>(output, c1, c2, k);
                c1 = getc_unlocked(input);
                continue;
            }
            if (bits == CLASS_FIRST) {
                step_plain_byte<FLAGS>(output, c1, k);
            } else {
                step_marked_byte<FLAGS>(output, c1, bits, k);
            }
            c1 = c2;
            continue;
        }
        if (__builtin_expect(bits == 0, 1)) {
            const long c2 = getc_unlocked(input);
            step_plain_byte<FLAGS>(output, c1, k);
            c1 = c2;
            continue;
        }
        if (bits & CLASS_END) break;
        const long c2 = getc_unlocked(input);
        step_marked_byte<FLAGS>(output, c1, bits, k);
        c1 = c2;
    }
    store_counters(k);
}

using LoopFunction = void (*)(std::FILE* input, std::FILE* output);

template <std::size_t... I>
constexpr std::array<LoopFunction, sizeof...(I)> compile_loops(std::index_sequence<I...>) {
    return {{&filter_loop<static_cast<KanjiMode>(I / FLAG_SETS), I % FLAG_SETS>...}};
}

// One loop for each kanji mode and option set, at mode * FLAG_SETS + flags.
constexpr auto compiled_loops = compile_loops(std::make_index_sequence<std::size(first_bits) * FLAG_SETS>{});

}  // namespace

void filter_input(std::FILE* input) {
    const RunOptions& o = run_options;
    build_run_classes(*o.active_table, o.kanji_mode);
    const auto mode = static_cast<std::size_t>(o.kanji_mode);
    compiled_loops[mode * FLAG_SETS + flags_of(o)](input, output_stream);
}

}  // namespace vok
