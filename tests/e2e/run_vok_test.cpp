// The runner's own promise: a run that outlives its deadline is ended with
// everything it started, fails the test, and leaves no folder behind.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

TEST(RunVok, DeadlineEndsTheProcessGroupAndRemovesTheFolder) {
    TempDir scratch;
    const char* const old_tmpdir = std::getenv("TMPDIR");
    const std::string kept_tmpdir = old_tmpdir == nullptr ? "" : old_tmpdir;
    setenv("TMPDIR", scratch.path().c_str(), 1);

    RunRequest request;
    request.args = {"/i"};
    request.stdin_from = StdinFrom::pipe;
    // Holds the pipe open and never writes, so vok waits for ever; waiting for
    // this writer would hang too unless the deadline ends it with vok.
    request.stdin_writer = [](int) {
        for (;;) pause();
    };
    request.deadline = std::chrono::seconds(1);
    RunResult r;
    EXPECT_NONFATAL_FAILURE(r = run_vok(request), "still running after 1 s: killed");

    if (old_tmpdir == nullptr) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", kept_tmpdir.c_str(), 1);
    }
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.writer_finished);
    EXPECT_EQ(dir_files(scratch.path()), Files{});
}
