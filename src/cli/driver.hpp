// The run driver: one filtering pass from the argument words to the exit status.
#pragma once

#include <cstdio>

namespace vok {

// Size of each of the two stream buffers.
constexpr int STREAM_BUFFER_SIZE = 16384;

// Where the bytes to filter come from; set up by filter_main.
extern std::FILE* input_stream;

// Runs the whole program; returns 1 when something was cut or found, else 0.
int filter_main(int argc, char** argv);

// Feeds input_stream through the byte step and the kanji pair pass until it ends.
void run_filter_loop();

}  // namespace vok
