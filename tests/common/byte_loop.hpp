// The byte loop that the span engine replaced, kept as its reference: every
// byte, or multi-byte character, through a step of its own, no span taken
// whole. The engine must leave exactly what it leaves.
#pragma once

#include "filter/byte_io.hpp"

namespace vok_test {

// As run_filter_loop, with the options and table in force.
void run_byte_loop(vok::InputBuffer& input, vok::OutputBuffer& output);

}  // namespace vok_test
