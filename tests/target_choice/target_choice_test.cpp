// vok chooses its kernels without Highway's library (see span_scan_vector.cpp);
// this test alone links it, and holds vok's choice against Highway's own
// detection of this processor, among the targets vok has kernels for.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "filter/span_scan.hpp"
#include "kernel_sets.hpp"

namespace {

std::string names(const vok::SpanKernels* const* sets) {
    std::string list;
    for (; *sets != nullptr; ++sets) list += std::string(list.empty() ? "" : " ") + vok_test::kernel_set_name(**sets);
    return list;
}

std::string highway_names(std::int64_t targets) {
    std::string list;
    for (std::int64_t bit = 1; bit > 0 && bit <= targets; bit <<= 1) {
        if ((targets & bit) != 0) list += std::string(list.empty() ? "" : " ") + hwy::TargetName(bit);
    }
    return list;
}

TEST(TargetChoice, VokRunsTheTargetsHighwaySupports) {
    const std::int64_t supported = hwy::SupportedTargets();
    const vok::SpanKernels* want[64] = {};
    std::size_t count = 0;
    for (const vok::SpanKernels* const* set = vok::compiled_vector_kernels(); *set != nullptr; ++set) {
        ASSERT_NE((*set)->target, 0);
        if (((*set)->target & supported) != 0) want[count++] = *set;
    }
    std::printf("Highway supports: %s\nvok has kernels for: %s\nvok runs: %s\n", highway_names(supported).c_str(),
                names(vok::compiled_vector_kernels()).c_str(), names(vok::runnable_vector_kernels()).c_str());
    EXPECT_EQ(names(vok::runnable_vector_kernels()), names(want));
    EXPECT_EQ(vok_test::kernel_set_name(vok::vector_kernels()),
              count > 0 ? vok_test::kernel_set_name(*want[0]) : "scalar");
}

// The sets come best first, as Highway ranks its targets: by their bits.
TEST(TargetChoice, KernelSetsComeBestFirst) {
    const vok::SpanKernels* const* sets = vok::compiled_vector_kernels();
    if (sets[0] == nullptr) GTEST_SKIP() << "vok has no vector kernels for this architecture";
    for (; sets[1] != nullptr; ++sets) {
        EXPECT_LT(sets[0]->target, sets[1]->target) << vok_test::kernel_set_name(*sets[0]);
    }
}

}  // namespace
