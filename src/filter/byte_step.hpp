// The byte step: one input byte cut or kept by the table in force, with every
// counter it moves, the line-end conversions and the per-action lines. The
// filtering loop inlines filter_byte for each option set it is compiled for.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vok {

// 64-bit so that every count stays exact on inputs past 2 GiB.
using Count = long;
static_assert(sizeof(Count) == 8, "counts must be 64-bit");

// Byte and line-end counts for one side of the filter.
struct LineTally {
    Count bytes = 0;
    Count crlf = 0;  // CR LF pairs
    Count cr = 0;    // CRs not completed into a pair
    Count lf = 0;    // LFs not preceded by CR
};

// Every counter of the run.
struct FilterState {
    LineTally in_tally;
    LineTally out_tally;
    Count cut_count = 0;
    Count code_counts[256] = {};
    Count cr_converted = 0;
    Count lf_converted = 0;
    std::uint16_t prev_in = 0;   // the previous byte that went through filter_byte
    std::uint16_t prev_out = 0;  // the previous byte filter_byte kept, as it came in
};

extern FilterState filter_state;

constexpr int CR = 0x0D;
constexpr int LF = 0x0A;

// What the step must do with a byte in this run, beyond keeping it; a byte
// with no role bit (most bytes of a text) is kept and touches no line-end count.
using ByteRole = std::uint8_t;
constexpr ByteRole ROLE_CUT = 0x01;  // its entry in the table in force is 1
constexpr ByteRole ROLE_CR = 0x02;
constexpr ByteRole ROLE_LF = 0x04;

// The options the step is compiled for, so that the per-byte path tests none of them.
using StepFlags = unsigned;
constexpr StepFlags WRITE = 0x1;       // output_enabled
constexpr StepFlags REPORT = 0x2;      // report_actions
constexpr StepFlags LF_TO_CRLF = 0x4;  // convert_lf
constexpr StepFlags CR_TO_CRLF = 0x8;  // convert_cr
constexpr StepFlags STEP_FLAG_SETS = 16;

// The flags of the options in force.
StepFlags step_flags_in_force();

// The scalar counters of filter_state, held in locals while the loop runs and
// stored back when it ends or a write is refused. code_counts, rarely touched,
// stays in filter_state.
//
// The output byte count is not counted byte by byte: each input byte that is
// not cut is one output byte, and each conversion adds one. So out_tally.bytes
// here holds only what that leaves unexplained (the count the loop started
// from), and store_counters puts the count together.
struct LoopCounters {
    LineTally in_tally;
    LineTally out_tally;
    Count cut_count;
    Count cr_converted;
    Count lf_converted;
    int prev_in;
    int prev_out;
};

// The output bytes the input count, the cuts and the conversions account for.
[[gnu::always_inline]] inline Count derived_output_bytes(const LoopCounters& k) {
    return k.in_tally.bytes - k.cut_count + k.cr_converted + k.lf_converted;
}

[[gnu::always_inline]] inline LoopCounters load_counters() {
    const FilterState& s = filter_state;
    LoopCounters k{s.in_tally, s.out_tally, s.cut_count, s.cr_converted, s.lf_converted, s.prev_in, s.prev_out};
    k.out_tally.bytes -= derived_output_bytes(k);
    return k;
}

// Stores the counters; `step_output` is 1 while a kept byte's step runs, as
// that byte is already on the output side but not yet off the input side.
[[gnu::always_inline]] inline void store_counters(const LoopCounters& k, Count step_output = 0) {
    FilterState& s = filter_state;
    s.in_tally = k.in_tally;
    s.out_tally = k.out_tally;
    s.out_tally.bytes += derived_output_bytes(k) + step_output;
    s.cut_count = k.cut_count;
    s.cr_converted = k.cr_converted;
    s.lf_converted = k.lf_converted;
    s.prev_in = static_cast<std::uint16_t>(k.prev_in);
    s.prev_out = static_cast<std::uint16_t>(k.prev_out);
}

// The per-action line of byte c, just cut: the cut count so far, the line
// (lone LFs so far plus one) and the 0-based input offset.
void report_cut(int c, Count cut_count, Count lone_lfs, Count offset);

// The per-action line of an LF or CR at the input offset just turned into CR/LF.
constexpr const char* LF_CONVERSION = ": convert LF to CR/LF";
constexpr const char* CR_CONVERSION = ": convert CR to CR/LF";
void report_conversion(int c, Count offset, const char* what);

// Stores the counters and ends the run with "write error happend". Taken by
// value so that the loop's counters can stay in registers.
[[noreturn]] void fail_write(LoopCounters k, Count step_output);

// Writes one byte; a refused write ends the run with the counters as they stand.
[[gnu::always_inline]] inline void write_byte(std::FILE* output, int c, const LoopCounters& k, Count step_output) {
    if (__builtin_expect(putc_unlocked(c, output) == EOF, 0)) fail_write(k, step_output);
}

// Counts byte c on one side: a CR or an LF, or, for an LF right after a CR,
// the pair that the two complete.
[[gnu::always_inline]] inline void count_line_end(LineTally& tally, int prev, int c) {
    if (c == CR) tally.cr += 1;
    if (c == LF) {
        tally.lf += 1;
        if (prev == CR) {
            tally.crlf += 1;
            tally.cr -= 1;
            tally.lf -= 1;
        }
    }
}

// Counts a lone CR or LF on the output side turned into CR/LF: one byte
// (counted by `converted`) and one pair more, one lone line end fewer.
[[gnu::always_inline]] inline void count_conversion(LineTally& tally, Count& lone, Count& converted) {
    tally.crlf += 1;
    lone -= 1;
    converted += 1;
}

template <StepFlags FLAGS>
[[gnu::always_inline]] inline void cut_byte(int c, LoopCounters& k) {
    k.cut_count += 1;
    filter_state.code_counts[c] += 1;
    if (FLAGS & REPORT) report_cut(c, k.cut_count, k.in_tally.lf, k.in_tally.bytes);
}

// Counts and writes a kept byte, with the CR an LF conversion puts before it
// and the LF a CR conversion puts after it. The byte itself counts on the
// output side through the input count, at the end of filter_byte.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void keep_byte(std::FILE* output, int c, ByteRole role, LoopCounters& k) {
    if (role & (ROLE_CR | ROLE_LF)) count_line_end(k.out_tally, k.prev_out, c);
    if ((FLAGS & LF_TO_CRLF) && (role & ROLE_LF)) {
        if (FLAGS & WRITE) write_byte(output, CR, k, 1);
        count_conversion(k.out_tally, k.out_tally.lf, k.lf_converted);
        if (FLAGS & REPORT) report_conversion(c, k.in_tally.bytes, LF_CONVERSION);
    }
    if (FLAGS & WRITE) write_byte(output, c, k, 1);
    if ((FLAGS & CR_TO_CRLF) && (role & ROLE_CR)) {
        if (FLAGS & WRITE) write_byte(output, LF, k, 1);
        count_conversion(k.out_tally, k.out_tally.cr, k.cr_converted);
        if (FLAGS & REPORT) report_conversion(c, k.in_tally.bytes, CR_CONVERSION);
    }
    k.prev_out = c;
}

// Cuts or keeps byte c by its role. Called with a constant role of 0, it
// compiles to the few instructions that keep a plain byte.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void filter_byte(std::FILE* output, int c, ByteRole role, LoopCounters& k) {
    if (role & (ROLE_CR | ROLE_LF)) count_line_end(k.in_tally, k.prev_in, c);
    if (role & ROLE_CUT) {
        cut_byte<FLAGS>(c, k);
    } else {
        keep_byte<FLAGS>(output, c, role, k);
    }
    k.prev_in = c;
    k.in_tally.bytes += 1;
}

}  // namespace vok
