// The filtering loop at full speed: the byte step and the kanji pair pass
// folded into one loop compiled for each kanji mode and option set.
#pragma once

#include <cstdio>

namespace vok {

// Feeds every byte of input through the byte step, or through the pair pass
// when it starts a kanji pair, with the options and the cut table in force.
// Output, counters, per-action lines and write failures are exactly those of
// filter_byte, pass_pair and is_kanji_pair with one byte of look-ahead.
// Returns at the end of the input or at a read error; the caller tells them apart.
void filter_input(std::FILE* input);

}  // namespace vok
