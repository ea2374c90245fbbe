// The span kernel sets as the tests see them: the lists of the build's vector
// sets, which the filter library makes beside its choice of the best one but
// does not export, since only the tests list them, and each set's name.
#pragma once

#include <string>

#include "filter/span_scan.hpp"

namespace vok {

// Every vector kernel set of this build that this processor runs, best
// first, ended by a null pointer: the tests hold each against the scalar
// twins. Defined in span_scan_vector.cpp, from Highway's list of its targets,
// which only that file sees; in a build without vector kernels, empty, in
// kernel_sets.cpp.
const SpanKernels* const* runnable_vector_kernels();

// Every vector kernel set of this build, best first, ended by a null pointer.
const SpanKernels* const* compiled_vector_kernels();

}  // namespace vok

namespace vok_test {

// "scalar", or Highway's namespace of the target the set is compiled for:
// N_SSE4, N_AVX2, N_AVX3, N_NEON, N_SVE...
std::string kernel_set_name(const vok::SpanKernels& set);

}  // namespace vok_test
