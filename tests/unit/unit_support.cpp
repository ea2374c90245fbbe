/*
 * Gives in-process tests a known starting point for code that keeps its settings, counters and
 * streams in process-wide variables. The fixture resets that state before and after each test and
 * swaps the exit routine, so an attempt to end the process becomes a ProcessEnded exception that
 * parsed() turns into a test failure. The memory streams wrap a buffer in a FILE*, which a test
 * can assign to the program's stream pointers.
 */
#include "unit_support.hpp"

#include <cstdlib>
#include <sstream>

#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/cut_tables.hpp"

namespace vok_test {

void throw_instead_of_exit(int status) { throw ProcessEnded{status}; }
void exit_for_real(int status) { std::exit(status); }

void reset_state() {
    vok::run_options = vok::RunOptions{};
    vok::filter_state = vok::FilterState{};
    vok::reset_cut_tables();
    vok::output_stream = stdout;
    vok::input_stream = stdin;
}

void InProcessTest::SetUp() {
    reset_state();
    vok::set_exit_routine(throw_instead_of_exit);
}

void InProcessTest::TearDown() {
    reset_state();
    vok::set_exit_routine(exit_for_real);
}

void parse(std::vector<std::string> words) {
    static std::vector<std::string> kept;  // parsed names point into these
    // Replaces the words of the previous call, so names parsed earlier dangle from here on.
    kept = std::move(words);
    std::vector<char*> argv{const_cast<char*>("vok")};
    for (std::string& w : kept) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    // The count leaves out the closing null: words {"a", "b"} give four entries and a count of 3.
    vok::parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
}

bool parsed(std::vector<std::string> words) {
    try {
        parse(std::move(words));
    } catch (const ProcessEnded& e) {
        ADD_FAILURE() << "parsing ended the process with status " << e.status;
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text = "vok";
    for (const std::string& w : words) text += " [" + w + "]";
    return text;
}

std::string hex_bytes(const std::string& bytes) {
    std::ostringstream text;
    // The unsigned loop variable keeps bytes from 0x80 up from turning negative in int(b); "\n"
    // gives "0A " and "\x82" gives "82 ".
    for (unsigned char b : bytes) text << std::hex << std::uppercase << (b < 16 ? "0" : "") << int(b) << ' ';
    return text.str();
}

std::string captured_stderr(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
}

void expect_tally(const vok::LineTally& got, const vok::LineTally& want, const char* side) {
    EXPECT_EQ(got.bytes, want.bytes) << side << " bytes";
    EXPECT_EQ(got.crlf, want.crlf) << side << " crlf";
    EXPECT_EQ(got.cr, want.cr) << side << " cr";
    EXPECT_EQ(got.lf, want.lf) << side << " lf";
}

void expect_code_counts(const std::map<int, vok::Count>& want) {
    for (int v = 0; v < 256; ++v) {
        const auto it = want.find(v);
        EXPECT_EQ(vok::filter_state.code_counts[v], it == want.end() ? 0 : it->second) << "code_counts " << std::hex
                                                                                        << v;
    }
}

MemoryOutput::MemoryOutput() : stream_(open_memstream(&data_, &size_)) {}

MemoryOutput::~MemoryOutput() {
    // Closing comes first because it still flushes into the buffer, which the caller of
    // open_memstream must free.
    std::fclose(stream_);
    std::free(data_);
}

std::string MemoryOutput::bytes() {
    // data_ and size_ are only brought up to date by a flush or close, and later writes may move
    // the buffer.
    std::fflush(stream_);
    return std::string(data_, size_);
}

// bytes_ is declared before stream_, so it already holds the input when fmemopen takes its
// address.
MemoryInput::MemoryInput(std::string bytes)
    : bytes_(std::move(bytes)), stream_(fmemopen(&bytes_[0], bytes_.size(), "rb")) {}

MemoryInput::~MemoryInput() { std::fclose(stream_); }

}  // namespace vok_test
