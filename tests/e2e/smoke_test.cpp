/*
 * Runs vok once to cut ESC from a small file and checks the status and output.
 */
#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

TEST(Smoke, CutsEscapeIntoNewFile) {
    TempDir dir;
    write_file(dir.file("in.txt"), "a\x1b[1mb\r\n");
    RunResult r = run_vok({"/x1b", "in.txt", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("out.txt")), "a[1mb\r\n");
}
