/*
 * Compares the class bits of all 256 byte values with a hand-written list of runs, each of which
 * must start right after the one before.
 */
#include <gtest/gtest.h>

#include "filter/kanji.hpp"

namespace {

struct ClassRun {
    int first;
    int last;
    unsigned bits;
};

// The class of every byte value, written out as runs of equal values.
const ClassRun expected_classes[] = {
    {0x00, 0x20, 0x00}, {0x21, 0x3F, 0x0C}, {0x40, 0x7E, 0x0E}, {0x7F, 0x7F, 0x00}, {0x80, 0x80, 0x02},
    {0x81, 0x8D, 0x03}, {0x8E, 0x8E, 0x13}, {0x8F, 0x9F, 0x03}, {0xA0, 0xA0, 0x02}, {0xA1, 0xDF, 0x32},
    {0xE0, 0xFC, 0x33}, {0xFD, 0xFE, 0x30}, {0xFF, 0xFF, 0x00},
};

TEST(CodeClass, EveryByteHasTheListedClass) {
    int next = 0;
    for (const ClassRun& run : expected_classes) {
        ASSERT_EQ(run.first, next) << "runs must cover 00..FF without gaps";
        for (int v = run.first; v <= run.last; ++v) {
            EXPECT_EQ(vok::code_class.bits[v], run.bits) << "byte " << std::hex << v;
        }
        next = run.last + 1;
    }
    // The last run ends at FF, so next stops at 256; a list cut short would pass every check
    // above.
    EXPECT_EQ(next, 256);
}

}  // namespace
