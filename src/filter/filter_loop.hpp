// The filtering loop: every input byte through the byte step, or, with the
// byte after it, through the pair pass when the two form a kanji pair.
#pragma once

namespace vok {

// Filters input_stream into output_stream with the options and the cut table
// in force, until the input ends. A read error ends the run with its message.
void run_filter_loop();

}  // namespace vok
