// Spans: runs of input bytes that need no step of their own, found and
// counted a vector at a time. A span holds no byte that the run cuts,
// converts or may take as the first byte of a multi-byte character, but for
// whole well-formed UTF-8 sequences in UTF-8 text. Each kernel has a scalar
// twin, which the tests hold it against; a run chooses its kernels once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/records.hpp"

namespace vok {

// A set of byte values as the nibble tables the vector kernels look up: byte
// b is in it when low_rows[b & 15] & row_bit_low[b >> 4] or
// high_rows[b & 15] & row_bit_high[b >> 4] is not 0 (rows 0-7 in the first
// pair, 8-F in the second).
struct alignas(16) ByteTables {
    std::uint8_t low_rows[16];
    std::uint8_t row_bit_low[16];
    std::uint8_t high_rows[16];
    std::uint8_t row_bit_high[16];
    bool any;       // false: the set is empty
    bool above_7f;  // some byte of 80-FF is in it
    int only;       // the one byte in it, or -1 when none or more are
    int only_high;  // the one byte of 80-FF in it, or -1 when none or more are
};

// Which bytes end a span, as a flag for each byte value and as nibble
// tables. In a two-byte mode, pair_part tells the bytes that may begin and
// end a pair, and, so that one look tells all, the stops and the line ends.
// Where the run lets scan_cuts take them, the bytes that are only cut are no
// stops but cuts, in tables of their own, and with e an ESC is no stop but
// begins a sequence that scan_cuts cuts whole where its block shows its end.
constexpr std::uint8_t PAIR_FIRST = 0x01;
constexpr std::uint8_t PAIR_SECOND = 0x02;
constexpr std::uint8_t PAIR_STOP = 0x04;
constexpr std::uint8_t PAIR_LINE_END = 0x08;
// The pair kernel's one look at a byte b: its class bits are
// low[h][b & 15] & high[h][b >> 4], half 0 holding those of PAIR_FIRST
// (first_bits) and PAIR_SECOND (second_bits), half 1 those of the stops;
// each bit stands for the columns one or more rows of its set share. Where
// the sets need more bits than that, fits is false.
struct alignas(16) PairClasses {
    std::uint8_t low[2][16];
    std::uint8_t high[2][16];
    std::uint8_t first_bits;
    std::uint8_t second_bits;
    bool fits;
};
struct alignas(16) SpanStops : ByteTables {
    bool stop[256];
    std::uint8_t pair_part[256];
    ByteTables pair_first;   // the bytes with PAIR_FIRST
    ByteTables pair_second;  // the bytes with PAIR_SECOND
    PairClasses pair_classes;
    ByteTables cuts;
    bool cut[256];
    // ESC begins a sequence cut in the span; the nibble tables above hold it
    // beside the stops, so that the vector kernels find it with them.
    bool sequences;
};

void build_span_stops(const bool (&stop)[256], SpanStops& stops);

// The bytes a span of scan_cuts takes out, after build_span_stops; none of
// them may stop a span, nor be a CR or an LF.
void set_span_cuts(const bool (&cut)[256], SpanStops& stops);

// Sequences in the spans of scan_cuts, after build_span_stops; ESC must be
// no stop.
void set_span_sequences(SpanStops& stops);

// The pair parts of a two-byte mode, PAIR_FIRST and PAIR_SECOND by byte
// value, after build_span_stops.
void set_pair_parts(const std::uint8_t (&pair_part)[256], SpanStops& stops);

// The plain span at the start of a block of input, and its line ends.
struct SpanScan {
    std::size_t length = 0;
    Count cr = 0;
    Count lf = 0;
    Count crlf = 0;          // CR LF pairs with both bytes in the span
    std::size_t copied = 0;  // how many of its first bytes the kernel copied
    // Of scan_cuts, whose span holds cut bytes: the bytes kept, all copied in
    // order, the pairs of the output whose CR and LF cut bytes stand between,
    // and the first and last byte kept, or -1 when none is.
    std::size_t kept = 0;
    Count cut_crlf = 0;
    int first_kept = -1;
    int last_kept = -1;
};

// A span in which the line-end conversions of l, r and d are made, each byte
// written as the byte step would write it: the input side in `span`, the
// bytes written, the output side's CRs, LFs and pairs (after the byte the
// output ended in before) and the conversions.
struct LineScan {
    SpanScan span;
    std::size_t written = 0;
    Count out_cr = 0;
    Count out_lf = 0;
    Count out_crlf = 0;
    Count cr_converted = 0;
    Count lf_converted = 0;
    Count cr_removed = 0;
};

// Each kernel finds the span at p[0..n) and may copy its first bytes to
// copy_to, unless that is null; it may write up to n bytes there, past the span.
using SpanKernel = SpanScan (*)(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                std::uint8_t* copy_to);

// As a SpanKernel, but the bytes of stops.cut are part of the span, taken out
// of the copy and counted by value in code_counts, and so are the bytes of
// each whole sequence with stops.sequences. A sequence still open at n ends
// the span at its ESC. It may write up to n bytes
// to copy_to, past the kept ones.
using CutSpanKernel = SpanScan (*)(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                   std::uint8_t* copy_to, Count* code_counts);

// As a SpanKernel, but its CRs and LFs are converted by `conversions` (the
// StepFlags of l, r and d in force) after `prev_out`, the byte the output
// ends in; it stops at the byte whose step would not fit in `room` bytes of
// copy_to, and before a CR that d withholds whose next byte it cannot take. It
// may write up to `room` bytes to copy_to, past the ones it says it wrote.
using LineSpanKernel = LineScan (*)(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                    std::uint8_t* copy_to, std::size_t room, unsigned conversions, int prev_out);

struct SpanKernels {
    // Highway's bit of the target the set is compiled for, 0 for the scalar set.
    std::int64_t target;
    // Bytes none of which stops a span.
    SpanKernel scan_bytes;
    // In UTF-8 text: whole well-formed sequences, and bytes below 80 that stop
    // no span. A sequence cut off by n is left out.
    SpanKernel scan_utf8;
    // In a two-byte mode: whole pairs, and bytes that begin no pair and stop
    // no span, taken from the left as the pass takes them. A byte that may
    // begin a pair ends the span at n, where its partner cannot be seen.
    SpanKernel scan_pairs;
    // No kanji mode: bytes none of which stops a span, some of them cut.
    CutSpanKernel scan_cuts;
    // No kanji mode, no @: bytes none of which stops a span but CR and LF,
    // which it converts.
    LineSpanKernel scan_lines;
    // In UTF-8 text: as scan_utf8, but a byte that is in no whole well-formed
    // sequence, or a byte below 80 of stops.cut, is part of the span, cut if
    // stops.cut has it, else kept. A sequence cut off by n ends the span.
    CutSpanKernel scan_utf8_cuts;
    // As scan_bytes and scan_cuts, for a run that shows no line count: they
    // may leave cr, lf, crlf and cut_crlf short; every other field is exact.
    SpanKernel scan_bytes_uncounted;
    CutSpanKernel scan_cuts_uncounted;
};

// The scalar twins, which also finish what a vector kernel began: the span
// goes on from p[from], the bytes before it plain and counted in `so_far`
// (for UTF-8, from a character boundary). They copy nothing.
SpanScan finish_scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far);
SpanScan finish_scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                          SpanScan so_far);
SpanScan scan_pairs(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to);
// From p[from], which must begin no pair's second byte.
SpanScan finish_scan_pairs(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far);
// It copies the bytes it keeps, to copy_to + so_far.kept; p[from] must begin
// no sequence's rest, and so_far.last_kept be the last byte kept before it.
SpanScan finish_scan_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                          SpanScan so_far, std::uint8_t* copy_to, Count* code_counts);

// It copies the bytes it keeps, to copy_to + so_far.kept, and needs
// so_far.last_kept to be the last byte kept before p[from].
SpanScan finish_scan_utf8_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                               SpanScan so_far, std::uint8_t* copy_to, Count* code_counts);

// The length of the well-formed sequence at p[i] if it ends before n, else 0.
std::size_t whole_sequence_at(const std::uint8_t* p, std::size_t n, std::size_t i);

// In a span of scan_utf8_cuts, which begins at p[0]: the first and the last
// byte kept before p[at], or -1 when none is.
int utf8_first_kept(const std::uint8_t* p, std::size_t at, const SpanStops& stops);
int utf8_last_kept(const std::uint8_t* p, std::size_t at, const SpanStops& stops);

const SpanKernels& scalar_kernels();

// The vector kernels of the best instruction set this processor has, or the
// scalar ones where the build has none.
const SpanKernels& vector_kernels();

}  // namespace vok
