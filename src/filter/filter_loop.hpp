// The filtering loop: spans of plain bytes copied and counted whole, every
// other byte through the byte step, or, with the bytes after it, through the
// pass of a multi-byte character of the kanji mode in force.
#pragma once

#include "filter/byte_io.hpp"
#include "filter/span_scan.hpp"

namespace vok {

// Filters the input into the output with the options and the cut table in
// force, its spans through the kernels given, until the input ends. What the
// output buffer still holds is left there for the caller to hand over. A read
// error ends the run with its message.
void run_filter_loop(InputBuffer& input, OutputBuffer& output, const SpanKernels& kernels = vector_kernels());

}  // namespace vok
