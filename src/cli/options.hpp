// The command line: the argument words into run_options and the cut tables.
#pragma once

#include "shared/records.hpp"

namespace vok {

// Reads argv[1..argc-1] into run_options and edits the cut tables; may end
// the process with the usage text, the version or an undefined-option message.
void parse_command_line(int argc, char** argv);

}  // namespace vok
