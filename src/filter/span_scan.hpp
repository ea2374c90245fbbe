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

// Which bytes end a span, as a flag for each byte value and as the nibble
// tables the vector kernels look up: byte b stops a span when
// low_rows[b & 15] & row_bit_low[b >> 4] or high_rows[b & 15] & row_bit_high[b >> 4]
// is not 0 (rows 0-7 in the first pair, 8-F in the second). In a two-byte
// mode, pair_part tells the bytes that may begin and end a pair, and, so
// that one look tells all, the stops and the line ends.
constexpr std::uint8_t PAIR_FIRST = 0x01;
constexpr std::uint8_t PAIR_SECOND = 0x02;
constexpr std::uint8_t PAIR_STOP = 0x04;
constexpr std::uint8_t PAIR_LINE_END = 0x08;
struct alignas(16) SpanStops {
    std::uint8_t low_rows[16];
    std::uint8_t row_bit_low[16];
    std::uint8_t high_rows[16];
    std::uint8_t row_bit_high[16];
    bool any;       // false: every byte is plain, as in a statistics run
    bool above_7f;  // some byte of 80-FF stops a span
    int only;       // the one byte that stops a span, or -1 when none or more do
    int only_high;  // the one byte of 80-FF that stops a span, or -1 when none or more do
    bool stop[256];
    std::uint8_t pair_part[256];
};

void build_span_stops(const bool (&stop)[256], SpanStops& stops);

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
};

// Each kernel finds the span at p[0..n) and may copy its first bytes to
// copy_to, unless that is null; it may write up to n bytes there, past the span.
using SpanKernel = SpanScan (*)(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                std::uint8_t* copy_to);

struct SpanKernels {
    const char* name;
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
};

// The scalar twins, which also finish what a vector kernel began: the span
// goes on from p[from], the bytes before it plain and counted in `so_far`
// (for UTF-8, from a character boundary). They copy nothing.
SpanScan finish_scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far);
SpanScan finish_scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                          SpanScan so_far);
SpanScan scan_pairs(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to);

const SpanKernels& scalar_kernels();

// The vector kernels of the best instruction set this processor has, or the
// scalar ones where the build has none.
const SpanKernels& vector_kernels();

// Every vector kernel set of this build that this processor runs, best first,
// ended by a null pointer: the tests hold each against the scalar twins.
const SpanKernels* const* runnable_vector_kernels();

// Every vector kernel set of this build, best first, ended by a null pointer.
const SpanKernels* const* compiled_vector_kernels();

// The kernels the next run takes: the vector ones, unless a test asked for
// the scalar ones, so that both paths are checked on one machine.
const SpanKernels& kernels_in_force();
void use_scalar_kernels(bool scalar);

}  // namespace vok
