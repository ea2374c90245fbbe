/*
 * Names kernel sets by their target and, in a build without vector kernels, supplies both lists,
 * empty.
 */
#include "kernel_sets.hpp"

#ifndef VOK_SCALAR_KERNELS
#include <hwy/targets.h>
#endif

#ifdef VOK_SCALAR_KERNELS
namespace vok {

const SpanKernels* const* runnable_vector_kernels() {
    // Static, so the returned pointer stays valid after the call.
    static const SpanKernels* const none[] = {nullptr};
    return none;
}

const SpanKernels* const* compiled_vector_kernels() { return runnable_vector_kernels(); }

}  // namespace vok
#endif

namespace vok_test {

std::string kernel_set_name(const vok::SpanKernels& set) {
    // Tested first, so Highway is not asked to name target 0.
    if (set.target == 0) return "scalar";
#ifndef VOK_SCALAR_KERNELS
    return std::string("N_") + hwy::TargetName(set.target);
#else
    return "target " + std::to_string(set.target);
#endif
}

}  // namespace vok_test
