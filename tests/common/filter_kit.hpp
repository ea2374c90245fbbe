// What the unit tests and the fuzz targets share: one way to set up a run's
// options, fake streams that fail on cue, the standard error stream captured,
// the real filtering loop run on them, and a reference filter written again
// from the filtering rules alone. Free of GoogleTest, so that the fuzz targets
// link it too.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filter/byte_io.hpp"
#include "filter/byte_step.hpp"
#include "filter/kanji.hpp"

namespace vok_test {

// Ending the process unwinds to the caller instead.
struct ProcessEnded {
    int status;
};
[[noreturn]] void throw_instead_of_exit(int status);

// Default options, zero counters, fresh tables, the standard streams.
void reset_state();

// The mode's name in failure messages: "none", "jis", "sjis", "euc", "utf8".
const char* mode_name(vok::KanjiMode mode);

// In the order of the four cut tables.
enum class TableChoice { base, control, mask, utf8 };

// One run's options and starting state, as the command line would leave them.
struct FilterSetup {
    vok::KanjiMode mode = vok::KanjiMode::none;
    TableChoice table = TableChoice::base;
    bool escape_in_mask = false;  // s or u marked ESC in mask_table
    std::vector<int> codes;       // marked with x
    bool report_actions = false;
    bool convert_lf = false;
    bool convert_cr = false;
    bool convert_crlf = false;  // d
    bool cut_escapes = false;   // e, which also marks ESC as x1b does
    bool output_enabled = true;
    int prev_in = 0;
    int prev_out = 0;
};

// The setup in words, for failure messages: "sjis mask+ESC x41 @lr out".
std::string describe(const FilterSetup& s);

// The setup that the options and tables in force amount to, as parsing left them.
FilterSetup setup_in_force();

// Resets the state, then sets run_options, the tables and prev_in/prev_out.
void apply_setup(const FilterSetup& s);

// What goes wrong with the streams during a run, and the buffers' sizes.
struct StreamFaults {
    long read_fails_at = -1;  // the input offset whose read fails, or -1
    long write_refused = -1;  // the output offset from which writes are refused, or -1
    // The output buffer's size: the program's, or a few bytes, so that short
    // inputs hand it over often.
    std::size_t output_buffer = vok::BUFFER_BYTES;
    std::size_t input_buffer = vok::BUFFER_BYTES;  // the most one read gives
};

// The setup and faults in words, for failure messages.
std::string describe(const StreamFaults& f);

// The input the data path reads: the bytes, whose read fails at the given
// offset (-1: never). One at a time is read through read_call.
class FakeInput {
public:
    explicit FakeInput(std::string bytes, long fails_at = -1);
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;
    static ssize_t read_call(int fd, void* bytes, std::size_t size);

private:
    ssize_t read(char* buffer, std::size_t size);
    std::string bytes_;
    std::size_t pos_ = 0;
    long fails_at_;
};

// What the program writes to: it keeps what it is handed and refuses every
// hand-over that holds the given offset or a later one (-1: never). As a
// stream (stream()), unbuffered unless given a buffer size; as the data
// path's output, through write_call, one at a time.
class FakeOutput {
public:
    explicit FakeOutput(long refused_from = -1, std::size_t buffer_size = 0);
    ~FakeOutput();
    FakeOutput(const FakeOutput&) = delete;
    FakeOutput& operator=(const FakeOutput&) = delete;
    std::FILE* stream() const { return stream_; }
    // What was handed over so far.
    const std::string& bytes();
    void take_data_path();  // write_call writes here
    static ssize_t write_call(int fd, const void* bytes, std::size_t size);

private:
    static ssize_t write(void* cookie, const char* buffer, size_t size);
    ssize_t take(const char* buffer, std::size_t size);
    std::string bytes_;
    long refused_from_;
    bool refusing_ = false;
    std::vector<char> buffer_;
    std::FILE* stream_;
};

// The standard error stream swapped for a FakeOutput while it lives.
class CapturedStderr {
public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    // Puts the standard error stream back and gives what was written to it.
    std::string text();

private:
    FakeOutput messages_;
    std::FILE* saved_;
    bool swapped_ = true;
};

// Everything a run of the loop leaves: the output, every counter, what it
// wrote to the standard error stream, and the status it ended the run with.
struct Outcome {
    std::string output;
    vok::FilterState state;
    std::string messages;
    int status = -1;  // -1 when the run did not end
    long pairs = -1;  // multi-byte characters passed whole; known to the reference alone
    long sequences = -1;  // escape sequences cut with e, broken ones included; the same
};

// Which loop a run goes through: the program's span engine with the kernels
// the processor allows or with the scalar twins, or the byte loop of the
// kit, which takes every byte through a step of its own.
enum class LoopChoice { engine, engine_scalar, byte_loop };
std::string loop_name(LoopChoice loop);

// Runs the loop on the input with the options in force, the streams failing
// as asked, then hands the output buffer over as the program does when it
// closes the output ("fail to close output stream" when refused) or, after a
// fatal message, when it exits.
Outcome run_loop(const std::string& input, const StreamFaults& faults = {}, LoopChoice loop = LoopChoice::engine);

// apply_setup, then run_loop.
Outcome run_loop(const FilterSetup& setup, const std::string& input, const StreamFaults& faults = {},
                 LoopChoice loop = LoopChoice::engine);

// What the rules say the run leaves.
Outcome reference_filter(const FilterSetup& setup, const std::string& input, const StreamFaults& faults = {});

// The entries that are 1 at start in control_table, mask_table and
// utf8_table, from their descriptions: the control codes, the stray bytes of
// kanji text, and those of UTF-8 text.
bool in_control_set(int v);
bool in_mask_set(int v);
bool in_utf8_set(int v);

// The two-byte characters of each two-byte encoding, from the byte ranges.
bool forms_pair(vok::KanjiMode mode, int c1, int c2);

// The length of the multi-byte character of the mode that starts at bytes[i]
// and is whole there, or 0.
std::size_t whole_character_at(vok::KanjiMode mode, const std::string& bytes, std::size_t i);

// The fields in which two outcomes differ, one per line; empty when they agree.
std::string differences(const Outcome& got, const Outcome& want);

// The bytes in upper-case hexadecimal, so differences in control bytes show.
std::string hex_bytes(const std::string& bytes);

}  // namespace vok_test
