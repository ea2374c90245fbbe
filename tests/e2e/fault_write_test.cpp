// Output that cannot be written: a full device, a closed standard output, a
// file-size cap, and a pipe whose reader quits.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

constexpr std::size_t buffer_size = 16384;

const char* const write_error = "write error happend\n";
const char* const close_error = "fail to close output stream\n";

// Runs vok in a fresh folder holding the file "in"; the run must end with
// status 1 and the message, and leave the folder exactly as it was.
void expect_failure_leaves_folder(RunRequest request, const std::string& in_bytes, const char* err) {
    TempDir dir;
    write_file(dir.file("in"), in_bytes);
    request.cwd = dir.path();
    const Snapshot before = snapshot(dir.path());
    const RunResult r = run_vok(request);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(snapshot(dir.path()), before);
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
    // name, words, input, the whole stderr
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
        RunRequest request;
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
    // name, words, bytes in the file "in", the whole stderr
    const Case cases[] = {
        {"o, small input", {"/o", "in"}, 100, close_error},
        {"o, big input", {"/o", "in"}, 3 * buffer_size, write_error},
        {"counting only", {"in"}, 100, close_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRequest request;
        request.args = c.args;
        request.stdout_to = StdoutTo::closed;
        expect_failure_leaves_folder(request, std::string(c.size, 'a'), c.err);
    }
}

TEST(ClosedStdout, NamedOutputStillWritten) {
    TempDir dir;
    const std::string input = std::string(3 * buffer_size, 'a') + "\r\n";
    write_file(dir.file("in"), input);
    RunRequest request;
    request.args = {"/q", "in", "out"};
    request.cwd = dir.path();
    request.stdout_to = StdoutTo::closed;
    const RunResult r = run_vok(request);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("out")), input);
}

// A file-size cap makes writes to a named output fail; what was written before stays.
TEST(FileSizeCap, KeepsTheBytesWrittenBeforeTheFailure) {
    constexpr long cap = 1000;
    struct Case {
        const char* name;
        std::size_t size;
        const char* err;
    };
    // name, input size, the whole stderr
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
        RunRequest request;
        request.args = {"in", "out"};
        request.cwd = dir.path();
        request.max_file_size = cap;
        const RunResult r = run_vok(request);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir.file("out")), input.substr(0, cap));
        EXPECT_EQ(read_file(dir.file("in")), input);
    }
}

TEST(QuittingReader, EndsTheRunBySigpipe) {
    TempDir dir;
    write_file(dir.file("big"), repeated("some text\r\n", 400000));  // 4.4 MB, far beyond the pipe's buffer
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // name, words; the standard input is the same file
    const Case cases[] = {{"named input", {"/o", "big"}}, {"standard input", {"/io"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRequest request;
        request.args = c.args;
        request.cwd = dir.path();
        request.stdin_from = StdinFrom::file;
        request.stdin_path = dir.file("big");
        request.stdout_to = StdoutTo::quitting_reader;
        request.deadline = std::chrono::seconds(20);
        const RunResult r = run_vok(request);
        EXPECT_EQ(r.out, "s");
        EXPECT_EQ(r.signal, SIGPIPE);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
