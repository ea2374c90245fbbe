// --in-place: each named file filtered into a new file beside it, which then
// takes the original's owner, group, mode and extended attributes and its
// name, or is removed, leaving the original as it was.
#pragma once

#include "filter/byte_io.hpp"

namespace vok {

// Cleans every file of run_options.in_place_names in turn, through the two
// buffers, with a report or a line of its own for each; returns 1 when any
// file had a byte cut or was left because of a failure, else 0.
int clean_in_place(InputBuffer& input, OutputBuffer& output);

}  // namespace vok
