// Output that cannot be written: a full device, a closed standard output, a
// file-size cap, and a pipe whose reader quits.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fault_support.hpp"
#include "exec_vok.hpp"
#include "run_vok.hpp"

using vok_test::RunResult;
using vok_test::RunSpec;
using vok_test::StdoutTo;
using vok_test::TempDir;
using vok_test::write_file;

namespace {

constexpr std::size_t buffer_size = 16384;

const char* const write_error = "write error happend\n";
const char* const close_error = "fail to close output stream\n";

std::string repeated(const std::string& unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// Runs vok in a fresh folder holding the file "in"; the run must end with
// status 1 and the message, and leave the folder exactly as it was.
void expect_failure_leaves_folder(RunSpec request, const std::string& in_bytes, const char* err) {
    TempDir dir;
    write_file(dir.file("in"), in_bytes);
    request.cwd = dir.path();
    const vok_fault::Snapshot before = vok_fault::snapshot(dir.path());
    const RunResult r = vok_test::run_vok(request);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(vok_fault::snapshot(dir.path()), before);
}

struct FullCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // in the file "in", and on the standard input
    const char* err;
};

// The output buffer holds 16384 bytes: a write that has to push a full buffer
// out fails at once, a last part-filled buffer fails only when closed.
TEST(FullDevice, FailsOnTheWriteThatOverflowsTheBufferElseOnClose) {
    const FullCase cases[] = {
        {"small kept output", {"/o", "in"}, std::string(100, 'a'), close_error},
        {"exactly one buffer", {"/o", "in"}, std::string(buffer_size, 'a'), close_error},
        {"one byte past a buffer", {"/o", "in"}, std::string(buffer_size + 1, 'a'), write_error},
        {"big input, little kept", {"/ox78", "in"}, std::string(19000, 'x') + std::string(1000, 'a'), close_error},
        {"added CRs fill one buffer", {"/ol", "in"}, std::string(buffer_size / 2, '\n'), close_error},
        {"added LFs pass a buffer", {"/or", "in"}, std::string(buffer_size / 2, '\r') + "a", write_error},
        {"kanji pairs pass a buffer", {"/os", "in"}, repeated("\x82\xa0", buffer_size / 2 + 1), write_error},
        {"from the standard input", {"/io"}, std::string(20000, 'a'), write_error},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunSpec request;
        request.args = c.args;
        request.stdin_bytes = c.input;
        request.stdout_to = StdoutTo::dev_full;
        expect_failure_leaves_folder(request, c.input, c.err);
    }
}

// With the standard output closed (>&-) every run that uses it fails, and so
// does a run that only counts, since it closes the standard output too. A named
// output needs no standard output.
TEST(ClosedStdout, FailsWhereverTheStandardOutputIsUsedOrClosed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::size_t size;
        const char* err;
    };
    const Case cases[] = {
        {"o, small input", {"/o", "in"}, 100, close_error},
        {"o, big input", {"/o", "in"}, 3 * buffer_size, write_error},
        {"counting only", {"in"}, 100, close_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSpec request;
        request.args = c.args;
        request.stdout_to = StdoutTo::closed;
        expect_failure_leaves_folder(request, std::string(c.size, 'a'), c.err);
    }
}

TEST(ClosedStdout, NamedOutputStillWritten) {
    TempDir dir;
    const std::string input = std::string(3 * buffer_size, 'a') + "\r\n";
    write_file(dir.file("in"), input);
    RunSpec request;
    request.args = {"/q", "in", "out"};
    request.cwd = dir.path();
    request.stdout_to = StdoutTo::closed;
    const RunResult r = vok_test::run_vok(request);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vok_fault::content_of(dir.file("out")), input);
}

// A file-size cap makes writes to a named output fail; what was written before stays.
TEST(FileSizeCap, KeepsTheBytesWrittenBeforeTheFailure) {
    constexpr long cap = 1000;
    struct Case {
        const char* name;
        std::size_t size;
        const char* err;
    };
    const Case cases[] = {
        {"more than a buffer", 20000, write_error},
        {"less than a buffer", 5000, close_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string input;
        for (std::size_t i = 0; i < c.size; ++i) input += static_cast<char>('a' + i % 26);
        write_file(dir.file("in"), input);
        RunSpec request;
        request.args = {"in", "out"};
        request.cwd = dir.path();
        vok_fault::Limits limits;
        limits.max_file_size = cap;
        const RunResult r = vok_fault::run_vok_limited(request, limits);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(vok_fault::content_of(dir.file("out")), input.substr(0, cap));
        EXPECT_EQ(vok_fault::content_of(dir.file("in")), input);
    }
}

struct PipeRun {
    bool ended = false;  // false when the child had to be killed at the deadline
    int wstatus = 0;
    std::string err;
};

// Runs vok with its standard output into a pipe, reads one byte and closes the
// pipe, as `| head -c 1` does; waits at most `deadline` for the child to end.
PipeRun run_into_quitting_reader(const std::vector<std::string>& args, const std::string& cwd,
                                 const std::string& stdin_path, std::chrono::seconds deadline) {
    TempDir io;
    const std::string err_path = io.file("stderr");
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
        const int in = open(stdin_path.c_str(), O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(fds[1], 1);
        dup2(err, 2);
        close(fds[0]);
        close(fds[1]);
        vok_test::exec_vok(args);
    }
    close(fds[1]);
    char first = 0;
    EXPECT_EQ(read(fds[0], &first, 1), 1);
    close(fds[0]);
    PipeRun run;
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!run.ended && std::chrono::steady_clock::now() < give_up) {
        const pid_t done = waitpid(pid, &run.wstatus, WNOHANG);
        EXPECT_NE(done, -1);
        if (done == pid) {
            run.ended = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &run.wstatus, 0);
    }
    run.err = vok_fault::content_of(err_path);
    return run;
}

TEST(QuittingReader, EndsTheRunBySigpipe) {
    TempDir dir;
    write_file(dir.file("big"), repeated("some text\r\n", 400000));  // 4.4 MB, far beyond the pipe's buffer
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {{"named input", {"/o", "big"}}, {"standard input", {"/io"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipeRun run = run_into_quitting_reader(c.args, dir.path(), dir.file("big"), std::chrono::seconds(20));
        ASSERT_TRUE(run.ended) << "vok still running after the reader quit";
        EXPECT_TRUE(WIFSIGNALED(run.wstatus));
        if (WIFSIGNALED(run.wstatus)) {
            EXPECT_EQ(WTERMSIG(run.wstatus), SIGPIPE);
        }
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
