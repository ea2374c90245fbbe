// The per-byte cut-or-keep step with its counters and line-end conversions.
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

// Where kept bytes go; set up by the run driver, written only when output is enabled.
extern std::FILE* output_stream;

constexpr int CR = 0x0D;
constexpr int LF = 0x0A;

// Counts byte c on one side: a CR or an LF, or, for an LF right after a CR,
// the pair that the two complete.
inline void count_line_end(LineTally& tally, int prev, int c) {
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

// Counts a lone CR or LF on the output side turned into CR/LF: one byte and
// one pair more, one lone line end fewer.
inline void count_conversion(LineTally& tally, Count& lone, Count& converted) {
    tally.crlf += 1;
    lone -= 1;
    tally.bytes += 1;
    converted += 1;
}

// Cuts or keeps byte c by the table in force, updates the counters and writes
// what is kept. Returns true when c was cut.
bool filter_byte(int c);

// The per-action line of the byte just cut, from filter_state as it stands.
void report_cut(int c);

// What the per-action line of a conversion says it did.
constexpr const char* LF_CONVERSION = ": convert LF to CR/LF";
constexpr const char* CR_CONVERSION = ": convert CR to CR/LF";

// The per-action line of an LF or CR just turned into CR/LF; `what` names the conversion.
void report_conversion(int c, const char* what);

// Writes one byte to the output stream, ending the run on failure.
void write_output_byte(int c);

}  // namespace vok
