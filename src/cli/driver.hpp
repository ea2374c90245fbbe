// The run driver: one filtering pass from the argument words to the exit status.
#pragma once

#include <cstdio>

namespace vok {

// Size of each of the two stream buffers.
constexpr int STREAM_BUFFER_SIZE = 16384;

// The run's two streams: the standard input and output, reopened on the named
// files by filter_main. The filtering loop reads the one and writes the other.
extern std::FILE* input_stream;
extern std::FILE* output_stream;

// Runs the whole program; returns 1 when something was cut or found, else 0.
int filter_main(int argc, char** argv);

}  // namespace vok
