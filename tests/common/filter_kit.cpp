#include "filter_kit.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sstream>

#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/cut_tables.hpp"
#include "filter/filter_loop.hpp"

namespace vok_test {

void throw_instead_of_exit(int status) { throw ProcessEnded{status}; }

void reset_state() {
    vok::run_options = vok::RunOptions{};
    vok::filter_state = vok::FilterState{};
    vok::reset_cut_tables();
    vok::input_stream = stdin;
    vok::output_stream = stdout;
}

std::string describe(const FilterSetup& s) {
    static const char* const modes[] = {"none", "jis", "sjis", "euc"};
    static const char* const tables[] = {"base", "control", "mask"};
    std::ostringstream text;
    text << modes[static_cast<int>(s.mode)] << ' ' << tables[static_cast<int>(s.table)]
         << (s.escape_in_mask ? "+ESC" : "");
    for (int v : s.codes) text << " x" << std::hex << std::uppercase << v << std::dec;
    text << ' ' << (s.report_actions ? "@" : "") << (s.convert_lf ? "l" : "") << (s.convert_cr ? "r" : "")
         << (s.output_enabled ? " out" : " no-out");
    if (s.prev_in != 0 || s.prev_out != 0) text << " prev_in " << s.prev_in << " prev_out " << s.prev_out;
    return text.str();
}

FilterSetup setup_in_force() {
    const vok::RunOptions& o = vok::run_options;
    FilterSetup s;
    s.mode = o.kanji_mode;
    s.table = o.active_table == &vok::control_table ? TableChoice::control
              : o.active_table == &vok::mask_table  ? TableChoice::mask
                                                    : TableChoice::base;
    // mark_code sets base_table alone of all edits, so it holds the marked codes.
    for (int v = 0; v < 256; ++v) {
        if (vok::base_table.entry[v] != 0) s.codes.push_back(v);
    }
    s.escape_in_mask = vok::mask_table.entry[vok::ESC] != 0;
    s.report_actions = o.report_actions;
    s.convert_lf = o.convert_lf;
    s.convert_cr = o.convert_cr;
    s.output_enabled = o.output_enabled;
    s.prev_in = vok::filter_state.prev_in;
    s.prev_out = vok::filter_state.prev_out;
    return s;
}

std::string describe(const StreamFaults& f) {
    std::string text;
    if (f.read_fails_at >= 0) text += "read fails at " + std::to_string(f.read_fails_at) + ", ";
    if (f.write_refused >= 0) text += "write refused from " + std::to_string(f.write_refused) + ", ";
    return text + std::to_string(f.output_buffer) + "-byte output buffer";
}

void apply_setup(const FilterSetup& s) {
    reset_state();
    vok::RunOptions& o = vok::run_options;
    o.kanji_mode = s.mode;
    const vok::CutTable* const tables[] = {&vok::base_table, &vok::control_table, &vok::mask_table};
    o.active_table = tables[static_cast<int>(s.table)];
    if (s.escape_in_mask) vok::mark_escape_in_mask();
    for (int v : s.codes) vok::mark_code(v);
    o.report_actions = s.report_actions;
    o.convert_lf = s.convert_lf;
    o.convert_cr = s.convert_cr;
    o.output_enabled = s.output_enabled;
    vok::filter_state.prev_in = static_cast<std::uint16_t>(s.prev_in);
    vok::filter_state.prev_out = static_cast<std::uint16_t>(s.prev_out);
}

// ---------------------------------------------------------------------------
// Fake streams

FakeInput::FakeInput(std::string bytes, long fails_at) : bytes_(std::move(bytes)), fails_at_(fails_at) {
    cookie_io_functions_t io{};
    io.read = read;
    stream_ = fopencookie(this, "r", io);
    std::setvbuf(stream_, nullptr, _IOFBF, vok::STREAM_BUFFER_SIZE);
}

FakeInput::~FakeInput() { std::fclose(stream_); }

ssize_t FakeInput::read(void* cookie, char* buffer, size_t size) {
    FakeInput& in = *static_cast<FakeInput*>(cookie);
    std::size_t end = in.bytes_.size();
    if (in.fails_at_ >= 0) {
        if (in.pos_ >= static_cast<std::size_t>(in.fails_at_)) {
            errno = EIO;
            return -1;
        }
        end = std::min(end, static_cast<std::size_t>(in.fails_at_));
    }
    const std::size_t n = std::min(size, end - in.pos_);
    std::memcpy(buffer, in.bytes_.data() + in.pos_, n);
    in.pos_ += n;
    return static_cast<ssize_t>(n);
}

FakeOutput::FakeOutput(long refused_from, std::size_t buffer_size)
    : refused_from_(refused_from), buffer_(buffer_size) {
    cookie_io_functions_t io{};
    io.write = write;
    stream_ = fopencookie(this, "w", io);
    if (buffer_size == 0) {
        std::setvbuf(stream_, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stream_, buffer_.data(), _IOFBF, buffer_size);
    }
}

FakeOutput::~FakeOutput() { std::fclose(stream_); }

const std::string& FakeOutput::bytes() {
    std::fflush(stream_);
    return bytes_;
}

ssize_t FakeOutput::write(void* cookie, const char* buffer, size_t size) {
    FakeOutput& out = *static_cast<FakeOutput*>(cookie);
    if (out.refused_from_ >= 0 && static_cast<long>(out.bytes_.size() + size) > out.refused_from_) {
        out.refusing_ = true;
    }
    if (out.refusing_) {
        errno = ENOSPC;
        return -1;
    }
    out.bytes_.append(buffer, size);
    return static_cast<ssize_t>(size);
}

CapturedStderr::CapturedStderr() : saved_(stderr) { stderr = messages_.stream(); }

CapturedStderr::~CapturedStderr() {
    if (swapped_) stderr = saved_;
}

std::string CapturedStderr::text() {
    if (swapped_) stderr = saved_;
    swapped_ = false;
    return messages_.bytes();
}

// ---------------------------------------------------------------------------
// The real loop

Outcome run_loop(const std::string& input, const StreamFaults& faults) {
    FakeInput in(input, faults.read_fails_at);
    FakeOutput out(faults.write_refused, faults.output_buffer);
    CapturedStderr messages;
    vok::input_stream = in.stream();
    vok::output_stream = out.stream();
    Outcome result;
    vok::set_exit_routine(throw_instead_of_exit);
    try {
        vok::run_filter_loop();
    } catch (const ProcessEnded& ended) {
        result.status = ended.status;
    }
    result.messages = messages.text();
    vok::input_stream = stdin;
    vok::output_stream = stdout;
    result.state = vok::filter_state;
    result.output = out.bytes();
    return result;
}

Outcome run_loop(const FilterSetup& setup, const std::string& input, const StreamFaults& faults) {
    apply_setup(setup);
    return run_loop(input, faults);
}

// ---------------------------------------------------------------------------
// The reference, from the rules: greedy pairs from the left; every other byte
// counted on the input side, then cut by the table or kept, converted, counted
// on the output side and written; a line for each action; a refused write or
// a failed read ends the run.

bool in_control_set(int v) {
    if (v < 0x20) return v != 0x09 && v != 0x0A && v != 0x0D && v != 0x1B;
    return v == 0x7F || v == 0xFF;
}

bool in_mask_set(int v) {
    if (v < 0x20) return in_control_set(v);
    return v >= 0x7F && (v < 0xA1 || v > 0xDF);
}

namespace {

bool within(int c, int first, int last) { return c >= first && c <= last; }

}  // namespace

bool forms_pair(vok::KanjiMode mode, int c1, int c2) {
    switch (mode) {
        case vok::KanjiMode::jis: return within(c1, 0x21, 0x7E) && within(c2, 0x21, 0x7E);
        case vok::KanjiMode::sjis:
            return (within(c1, 0x81, 0x9F) || within(c1, 0xE0, 0xFC)) &&
                   (within(c2, 0x40, 0x7E) || within(c2, 0x80, 0xFC));
        case vok::KanjiMode::euc: return (c1 == 0x8E || within(c1, 0xA1, 0xFE)) && within(c2, 0xA1, 0xFE);
        case vok::KanjiMode::none: break;
    }
    return false;
}

namespace {

using vok::CR;
using vok::LF;

struct RunEnded {};

class Reference {
public:
    Reference(const FilterSetup& setup, const StreamFaults& faults) : setup_(setup) {
        for (int v = 0; v < 256; ++v) {
            if (setup.table == TableChoice::control) cut_[v] = in_control_set(v);
            if (setup.table == TableChoice::mask) cut_[v] = in_mask_set(v) || (setup.escape_in_mask && v == 0x1B);
        }
        for (int v : setup.codes) cut_[v] = true;
        s_.prev_in = static_cast<std::uint16_t>(setup.prev_in);
        s_.prev_out = static_cast<std::uint16_t>(setup.prev_out);
        // Unbuffered, the refused byte's own write fails; buffered, the write
        // that has to hand over the full buffer holding it, and what that
        // buffer held is lost.
        refused_ = faults.write_refused;
        if (faults.write_refused >= 0) {
            const long b = static_cast<long>(faults.output_buffer);
            failing_write_ = b > 0 ? (faults.write_refused / b + 1) * b : faults.write_refused;
            kept_after_failure_ = b > 0 ? failing_write_ - b : failing_write_;
        }
    }

    Outcome run(const std::string& input, long read_fails_at) {
        const bool read_fails = read_fails_at >= 0 && read_fails_at <= static_cast<long>(input.size());
        const std::string bytes = read_fails ? input.substr(0, static_cast<std::size_t>(read_fails_at)) : input;
        Outcome result;
        try {
            for (std::size_t i = 0; i < bytes.size();) {
                const int c1 = static_cast<unsigned char>(bytes[i]);
                const int c2 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : -1;
                if (c2 >= 0 && forms_pair(setup_.mode, c1, c2)) {
                    pass_pair(c1, c2);
                    pairs_ += 1;
                    i += 2;
                } else {
                    filter_byte(c1);
                    i += 1;
                }
            }
            // Whatever the loop left in a buffer meets the refusal when it is handed over at the end.
            if (failing_write_ >= 0 && writes_ > refused_) written_.resize(static_cast<std::size_t>(kept_after_failure_));
            if (read_fails) end_run("read error happened\n");
        } catch (const RunEnded&) {
            result.status = 1;
        }
        result.output = written_;
        result.state = s_;
        result.messages = messages_;
        result.pairs = pairs_;
        return result;
    }

private:
    void end_run(const char* message) {
        messages_ += message;
        throw RunEnded{};
    }

    void write(int c) {
        if (!setup_.output_enabled) return;
        if (writes_ == failing_write_) {
            written_.resize(static_cast<std::size_t>(kept_after_failure_));
            end_run("write error happend\n");
        }
        written_.push_back(static_cast<char>(c));
        writes_ += 1;
    }

    void say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[200];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        messages_ += line;
    }

    // One side's CR, LF, and the pair an LF completes right after a CR.
    static void count_line_end(vok::LineTally& side, int prev, int c) {
        if (c == CR) side.cr += 1;
        if (c == LF) side.lf += 1;
        if (prev == CR && c == LF) {
            side.crlf += 1;
            side.cr -= 1;
            side.lf -= 1;
        }
    }

    void filter_byte(int c) {
        vok::LineTally& in = s_.in_tally;
        vok::LineTally& out = s_.out_tally;
        count_line_end(in, s_.prev_in, c);
        if (cut_[c]) {
            s_.cut_count += 1;
            s_.code_counts[c] += 1;
            if (setup_.report_actions) {
                say("%ld : %02Xh at %ld th line; %ld (%lX) th character\n", s_.cut_count, c, in.lf + 1, in.bytes,
                    static_cast<unsigned long>(in.bytes));
            }
        } else {
            out.bytes += 1;
            count_line_end(out, s_.prev_out, c);
            if (c == LF && setup_.convert_lf) convert(c, CR, out.lf, s_.lf_converted, "LF");
            write(c);
            if (c == CR && setup_.convert_cr) convert(c, LF, out.cr, s_.cr_converted, "CR");
            s_.prev_out = static_cast<std::uint16_t>(c);
        }
        s_.prev_in = static_cast<std::uint16_t>(c);
        in.bytes += 1;
    }

    // Writes the added byte, turns the lone c into a pair on the output side, and says so.
    void convert(int c, int added, vok::Count& lone, vok::Count& converted, const char* name) {
        write(added);
        s_.out_tally.crlf += 1;
        lone -= 1;
        s_.out_tally.bytes += 1;
        converted += 1;
        if (setup_.report_actions) {
            say("%02Xh at %ld (%lX) th character : convert %s to CR/LF\n", c, s_.in_tally.bytes,
                static_cast<unsigned long>(s_.in_tally.bytes), name);
        }
    }

    void pass_pair(int c1, int c2) {
        write(c1);
        write(c2);
        s_.out_tally.bytes += 2;
        s_.in_tally.bytes += 2;
    }

    const FilterSetup& setup_;
    bool cut_[256] = {};
    vok::FilterState s_;
    long failing_write_ = -1;
    long kept_after_failure_ = 0;
    long refused_ = -1;
    long writes_ = 0;
    long pairs_ = 0;
    std::string written_;
    std::string messages_;
};

void compare_count(std::ostringstream& diff, const char* name, vok::Count got, vok::Count want) {
    if (got != want) diff << name << ": got " << got << ", want " << want << '\n';
}

void compare_tally(std::ostringstream& diff, const char* side, const vok::LineTally& got, const vok::LineTally& want) {
    if (got.bytes == want.bytes && got.crlf == want.crlf && got.cr == want.cr && got.lf == want.lf) return;
    const std::string s = side;
    compare_count(diff, (s + ".bytes").c_str(), got.bytes, want.bytes);
    compare_count(diff, (s + ".crlf").c_str(), got.crlf, want.crlf);
    compare_count(diff, (s + ".cr").c_str(), got.cr, want.cr);
    compare_count(diff, (s + ".lf").c_str(), got.lf, want.lf);
}

}  // namespace

Outcome reference_filter(const FilterSetup& setup, const std::string& input, const StreamFaults& faults) {
    return Reference(setup, faults).run(input, faults.read_fails_at);
}

std::string differences(const Outcome& got, const Outcome& want) {
    std::ostringstream diff;
    if (got.output != want.output) {
        diff << "output: got " << hex_bytes(got.output) << "\n        want " << hex_bytes(want.output) << '\n';
    }
    compare_tally(diff, "in_tally", got.state.in_tally, want.state.in_tally);
    compare_tally(diff, "out_tally", got.state.out_tally, want.state.out_tally);
    compare_count(diff, "cut_count", got.state.cut_count, want.state.cut_count);
    for (int v = 0; v < 256; ++v) {
        if (got.state.code_counts[v] == want.state.code_counts[v]) continue;
        const std::string name = "code_counts[" + hex_bytes(std::string(1, static_cast<char>(v))) + "]";
        compare_count(diff, name.c_str(), got.state.code_counts[v], want.state.code_counts[v]);
    }
    compare_count(diff, "cr_converted", got.state.cr_converted, want.state.cr_converted);
    compare_count(diff, "lf_converted", got.state.lf_converted, want.state.lf_converted);
    compare_count(diff, "prev_in", got.state.prev_in, want.state.prev_in);
    compare_count(diff, "prev_out", got.state.prev_out, want.state.prev_out);
    if (got.messages != want.messages) diff << "messages: got\n" << got.messages << "want\n" << want.messages;
    compare_count(diff, "status", got.status, want.status);
    return diff.str();
}

std::string hex_bytes(const std::string& bytes) {
    std::ostringstream text;
    for (unsigned char b : bytes) text << std::hex << std::uppercase << (b < 16 ? "0" : "") << int(b) << ' ';
    std::string s = text.str();
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace vok_test
