// A refused write, in the byte step or inside a kanji pair, ends the run at once.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"
#include "unit_support.hpp"

namespace {

using namespace vok_test;

// A sink that refuses the write holding byte number `refused` (0-based) and takes all others.
struct RefusingSink {
    long refused;
    long taken = 0;
    bool refused_once = false;
};

ssize_t refusing_write(void* cookie, const char*, size_t size) {
    RefusingSink& sink = *static_cast<RefusingSink*>(cookie);
    const long first = sink.taken;
    if (!sink.refused_once && sink.refused >= first && sink.refused < first + static_cast<long>(size)) {
        sink.refused_once = true;
        return -1;
    }
    sink.taken += static_cast<long>(size);
    return static_cast<ssize_t>(size);
}

// An unbuffered output stream on the sink, so each byte is handed over when it is written.
std::FILE* refusing_stream(RefusingSink& sink) {
    cookie_io_functions_t io{};
    io.write = refusing_write;
    std::FILE* stream = fopencookie(&sink, "w", io);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// Runs the loop in a child that really exits; a run that survives leaves through `leave` with status 0.
void run_loop_then(void (*leave)(int)) {
    vok::set_exit_routine(exit_for_real);
    vok::run_filter_loop();
    leave(0);
}

// A run that ends says only "write error happend", with status 1; one that survives says nothing.
void expect_loop_outcome(bool ends_run, void (*leave)(int)) {
    if (ends_run) {
        EXPECT_EXIT(run_loop_then(leave), ::testing::ExitedWithCode(1), "^write error happend\n$");
    } else {
        EXPECT_EXIT(run_loop_then(leave), ::testing::ExitedWithCode(0), "^$");
    }
}

struct WriteCase {
    const char* name;
    std::vector<std::string> words;
    std::string input;
    long refused;  // which output byte the sink refuses
    bool ends_run;
};

// The loop runs in a child, on the input and a sink that refuses the case's byte.
void check_write(const WriteCase& c) {
    SCOPED_TRACE(std::string(c.name) + ": " + joined(c.words));
    reset_state();
    if (!parsed(c.words)) return;
    RefusingSink sink{c.refused};
    std::FILE* input = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "rb");
    vok::input_stream = input;
    vok::output_stream = refusing_stream(sink);
    expect_loop_outcome(c.ends_run, std::exit);
    std::fclose(vok::output_stream);
    std::fclose(input);
    reset_state();
}

class WriteFailure : public InProcessTest {};

TEST_F(WriteFailure, EndsTheRunWithWriteErrorHappend) {
    const std::vector<WriteCase> cases = {
        {"a kept byte", {"a", "b"}, "A", 0, true},
        {"the third kept byte", {"a", "b"}, "ABC", 2, true},
        {"the CR that l puts before an LF", {"/l", "a", "b"}, "\n", 0, true},
        {"the LF after the CR that l added", {"/l", "a", "b"}, "\n", 1, true},
        {"the LF that r puts after a CR", {"/r", "a", "b"}, "\r", 1, true},
        {"the first byte of a pair", {"/s", "a", "b"}, "\x82\xA0", 0, true},
        {"the second byte of a pair", {"/s", "a", "b"}, "\x82\xA0", 1, true},
        {"the second byte of a later pair", {"/u", "a", "b"}, "A\xA4\xA2", 2, true},
        // the sink itself: a refusal past the last byte is never met
        {"nothing refused", {"/s", "a", "b"}, "A\x82\xA0\r\n", 5, false},
        // without an output nothing is written, so nothing can be refused
        {"no output", {"/s", "a"}, "A\x82\xA0\r\n", 0, false},
    };
    for (const WriteCase& c : cases) check_write(c);
}

// The byte step and the pair pass on their own, outside the loop.
TEST_F(WriteFailure, ByteStepAndPairPassEndTheRunThemselves) {
    struct Case {
        const char* name;
        bool convert_cr, convert_lf;
        long refused;
        void (*step)();
    };
    const std::vector<Case> cases = {
        {"a kept byte", false, false, 0, [] { vok::filter_byte('A'); }},
        {"the CR that l adds", false, true, 0, [] { vok::filter_byte(vok::LF); }},
        {"the LF that r adds", true, false, 1, [] { vok::filter_byte(vok::CR); }},
        {"the first byte of a pair", false, false, 0, [] { vok::pass_pair(0x82, 0xA0); }},
        {"the second byte of a pair", false, false, 1, [] { vok::pass_pair(0x82, 0xA0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        vok::run_options.output_enabled = true;
        vok::run_options.convert_cr = c.convert_cr;
        vok::run_options.convert_lf = c.convert_lf;
        RefusingSink sink{c.refused};
        vok::output_stream = refusing_stream(sink);
        const auto step = c.step;
        EXPECT_EXIT(
            {
                vok::set_exit_routine(exit_for_real);
                step();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "^write error happend\n$");
        std::fclose(vok::output_stream);
        reset_state();
    }
}

// The full device: with a small buffer the byte that has to push a full buffer out is refused.
TEST_F(WriteFailure, FullDeviceRefusesTheByteThatFlushesTheBuffer) {
    struct Case {
        std::string input;
        bool ends_run;
    };
    const std::vector<Case> cases = {{"ABCD", false}, {"ABCDE", true}, {"\x82\xA0\x82\xA0\x82\xA0", true}};
    static char buffer[4];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        reset_state();
        ASSERT_NO_THROW(parse({"/s", "a", "b"}));
        std::FILE* input = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "rb");
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(std::setvbuf(full, buffer, _IOFBF, sizeof buffer), 0);
        vok::input_stream = input;
        vok::output_stream = full;
        // leave without flushing, so a surviving run does not meet the full device at exit
        expect_loop_outcome(c.ends_run, std::_Exit);
        std::fclose(full);
        std::fclose(input);
        reset_state();
    }
}

}  // namespace
