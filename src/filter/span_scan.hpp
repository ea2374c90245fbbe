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
// is not 0 (rows 0-7 in the first pair, 8-F in the second).
struct alignas(16) SpanStops {
    std::uint8_t low_rows[16];
    std::uint8_t row_bit_low[16];
    std::uint8_t high_rows[16];
    std::uint8_t row_bit_high[16];
    bool any;       // false: every byte is plain, as in a statistics run
    bool above_7f;  // some byte of 80-FF stops a span
    bool stop[256];
};

void build_span_stops(const bool (&stop)[256], SpanStops& stops);

// The plain span at the start of a block of input, and its line ends.
struct SpanScan {
    std::size_t length = 0;
    Count cr = 0;
    Count lf = 0;
    Count crlf = 0;  // CR LF pairs with both bytes in the span
};

struct SpanKernels {
    const char* name;
    // The span at p[0..n): bytes none of which stops a span.
    SpanScan (*scan_bytes)(const std::uint8_t* p, std::size_t n, const SpanStops& stops);
    // The span at p[0..n) of UTF-8 text: whole well-formed sequences, and
    // bytes below 80 that stop no span. A sequence cut off by n is left out.
    SpanScan (*scan_utf8)(const std::uint8_t* p, std::size_t n, const SpanStops& stops);
};

// The scalar twins, which also finish what a vector kernel began: the span
// goes on from p[from], the bytes before it plain and counted in `so_far`
// (for UTF-8, from a character boundary).
SpanScan finish_scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far);
SpanScan finish_scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                          SpanScan so_far);

const SpanKernels& scalar_kernels();

// The vector kernels of the best instruction set this processor has, or the
// scalar ones where the build has none.
const SpanKernels& vector_kernels();

// The kernels the next run takes: the vector ones, unless a test asked for
// the scalar ones, so that both paths are checked on one machine.
const SpanKernels& kernels_in_force();
void use_scalar_kernels(bool scalar);

}  // namespace vok
