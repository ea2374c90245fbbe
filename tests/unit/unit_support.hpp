// What the unit tests share: a clean process-wide record, an exit routine
// that unwinds, in-memory streams and readable forms of bytes and words.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter/byte_step.hpp"

namespace vok_test {

// A usage text or fatal message ends the process; in-process cases turn that into a
// failure instead of a silent exit (the usage text even exits with status 0).
struct ProcessEnded {
    int status;
};
[[noreturn]] void throw_instead_of_exit(int status);
[[noreturn]] void exit_for_real(int status);

// Default options, zero counters, fresh tables, the standard streams.
void reset_state();

// Starts and ends each test from a reset state, with ending the process unwinding to the test.
class InProcessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Parses the words as the command line would; names are never opened here.
void parse(std::vector<std::string> words);

// Parses the words, or fails the test when parsing ended the process.
bool parsed(std::vector<std::string> words);

// The words as one line, each in brackets so that empty words show.
std::string joined(const std::vector<std::string>& words);

// The bytes in upper-case hexadecimal, so differences in control bytes show.
std::string hex_bytes(const std::string& bytes);

// What the run writes to the standard error stream.
std::string captured_stderr(const std::function<void()>& run);

void expect_tally(const vok::LineTally& got, const vok::LineTally& want, const char* side);

// Every entry of code_counts: the listed counts, zero for all other codes.
void expect_code_counts(const std::map<int, vok::Count>& want);

// An output stream that collects the written bytes in memory.
class MemoryOutput {
public:
    MemoryOutput();
    ~MemoryOutput();
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    std::FILE* stream() const { return stream_; }
    std::string bytes();

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// An input stream that reads the given bytes.
class MemoryInput {
public:
    explicit MemoryInput(std::string bytes);
    ~MemoryInput();
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    std::FILE* stream() const { return stream_; }

private:
    std::string bytes_;
    std::FILE* stream_;
};

}  // namespace vok_test
