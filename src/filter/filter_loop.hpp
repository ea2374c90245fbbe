// The filtering loop: every input byte through the byte step, or, with the
// bytes after it, through the pass of a multi-byte character of the kanji
// mode in force.
#pragma once

#include <cstdio>

namespace vok {

// Filters input into output with the options and the cut table in force,
// until the input ends. A read error ends the run with its message.
void run_filter_loop(std::FILE* input, std::FILE* output);

}  // namespace vok
