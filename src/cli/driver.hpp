// The run driver: one filtering pass from the argument words to the exit status.
#pragma once

namespace vok {

// Runs the whole program; returns 1 when something was cut or found, else 0.
int filter_main(int argc, char** argv);

}  // namespace vok
