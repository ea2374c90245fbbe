// The command line: the argument words into run_options and the cut tables.
#pragma once

#include "shared/records.hpp"

namespace vok {

// Reads argv[1..argc-1] into run_options and edits the cut tables; may end
// the process with the usage text, the version or an undefined-option message.
void parse_command_line(int argc, char** argv);

// Writes the usage text to the standard error stream and ends the process:
// with status 0 when the user asked for it, 1 when a mistake brought it.
[[noreturn]] void print_usage(int status);

}  // namespace vok
