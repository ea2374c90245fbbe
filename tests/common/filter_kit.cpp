#include "filter_kit.hpp"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <sstream>

#include "byte_loop.hpp"
#include "kernel_sets.hpp"
#include "filter/cut_tables.hpp"
#include "filter/filter_loop.hpp"
#include "filter/span_scan.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok_test {

void throw_instead_of_exit(int status) { throw ProcessEnded{status}; }

namespace {

// The tables as they stand before main, for reset_state to put back.
const vok::CutTable start_tables[] = {vok::base_table, vok::control_table, vok::mask_table, vok::utf8_table};

vok::CutTable* const tables[] = {&vok::base_table, &vok::control_table, &vok::mask_table, &vok::utf8_table};

}  // namespace

void reset_state() {
    vok::run_options = vok::RunOptions{};
    vok::run_options.active_table = &vok::base_table;
    vok::filter_state = vok::FilterState{};
    for (std::size_t i = 0; i < std::size(tables); ++i) *tables[i] = start_tables[i];
}

const char* mode_name(vok::KanjiMode mode) {
    static const char* const names[] = {"none", "jis", "sjis", "euc", "utf8"};
    static_assert(std::size(names) == vok::KANJI_MODES, "a name for every mode");
    return names[static_cast<int>(mode)];
}

std::string describe(const FilterSetup& s) {
    static const char* const table_names[] = {"base", "control", "mask", "utf8"};
    std::ostringstream text;
    text << mode_name(s.mode) << ' ' << table_names[static_cast<int>(s.table)]
         << (s.escape_in_mask ? "+ESC" : "");
    for (int v : s.codes) text << " x" << std::hex << std::uppercase << v << std::dec;
    text << ' ' << (s.report_actions ? "@" : "") << (s.convert_lf ? "l" : "") << (s.convert_cr ? "r" : "")
         << (s.convert_crlf ? "d" : "") << (s.cut_escapes ? "e" : "") << (s.output_enabled ? " out" : " no-out");
    if (s.prev_in != 0 || s.prev_out != 0) text << " prev_in " << s.prev_in << " prev_out " << s.prev_out;
    return text.str();
}

FilterSetup setup_in_force() {
    const vok::RunOptions& o = vok::run_options;
    FilterSetup s;
    s.mode = o.kanji_mode;
    for (std::size_t i = 0; i < std::size(tables); ++i) {
        if (o.active_table == tables[i]) s.table = static_cast<TableChoice>(i);
    }
    // mark_code sets base_table alone of all edits, so it holds the marked codes.
    for (int v = 0; v < 256; ++v) {
        if (vok::base_table.entry[v] != 0) s.codes.push_back(v);
    }
    s.escape_in_mask = vok::mask_table.entry[vok::ESC] != 0;
    s.report_actions = o.report_actions;
    s.convert_lf = o.convert_lf;
    s.convert_cr = o.convert_cr;
    s.convert_crlf = o.convert_crlf;
    s.cut_escapes = o.cut_escapes;
    s.output_enabled = o.output_enabled;
    s.prev_in = vok::filter_state.prev_in;
    s.prev_out = vok::filter_state.prev_out;
    return s;
}

std::string describe(const StreamFaults& f) {
    std::string text;
    if (f.read_fails_at >= 0) text += "read fails at " + std::to_string(f.read_fails_at) + ", ";
    if (f.write_refused >= 0) text += "write refused from " + std::to_string(f.write_refused) + ", ";
    return text + std::to_string(f.input_buffer) + "-byte input and " + std::to_string(f.output_buffer) +
           "-byte output buffer";
}

void apply_setup(const FilterSetup& s) {
    reset_state();
    vok::RunOptions& o = vok::run_options;
    o.kanji_mode = s.mode;
    o.active_table = tables[static_cast<int>(s.table)];
    if (s.escape_in_mask) vok::mark_escape_in_mask();
    for (int v : s.codes) vok::mark_code(v);
    o.report_actions = s.report_actions;
    o.convert_lf = s.convert_lf;
    o.convert_cr = s.convert_cr;
    o.convert_crlf = s.convert_crlf;
    o.cut_escapes = s.cut_escapes;
    if (s.cut_escapes) vok::mark_code(vok::ESC);
    o.output_enabled = s.output_enabled;
    vok::filter_state.prev_in = static_cast<std::uint16_t>(s.prev_in);
    vok::filter_state.prev_out = static_cast<std::uint16_t>(s.prev_out);
}

// ---------------------------------------------------------------------------
// Fake streams

namespace {

// The fakes the data path of the run in progress reads and writes.
FakeInput* data_input = nullptr;
FakeOutput* data_output = nullptr;

}  // namespace

FakeInput::FakeInput(std::string bytes, long fails_at) : bytes_(std::move(bytes)), fails_at_(fails_at) {
    data_input = this;
}

FakeInput::~FakeInput() {
    if (data_input == this) data_input = nullptr;
}

ssize_t FakeInput::read_call(int, void* bytes, std::size_t size) {
    return data_input->read(static_cast<char*>(bytes), size);
}

ssize_t FakeInput::read(char* buffer, std::size_t size) {
    std::size_t end = bytes_.size();
    if (fails_at_ >= 0) {
        if (pos_ >= static_cast<std::size_t>(fails_at_)) {
            errno = EIO;
            return -1;
        }
        end = std::min(end, static_cast<std::size_t>(fails_at_));
    }
    const std::size_t n = std::min(size, end - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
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

FakeOutput::~FakeOutput() {
    std::fclose(stream_);
    if (data_output == this) data_output = nullptr;
}

const std::string& FakeOutput::bytes() {
    std::fflush(stream_);
    return bytes_;
}

void FakeOutput::take_data_path() { data_output = this; }

ssize_t FakeOutput::write_call(int, const void* bytes, std::size_t size) {
    return data_output->take(static_cast<const char*>(bytes), size);
}

ssize_t FakeOutput::write(void* cookie, const char* buffer, size_t size) {
    return static_cast<FakeOutput*>(cookie)->take(buffer, size);
}

ssize_t FakeOutput::take(const char* buffer, std::size_t size) {
    if (refused_from_ >= 0 && static_cast<long>(bytes_.size() + size) > refused_from_) refusing_ = true;
    if (refusing_) {
        errno = ENOSPC;
        return -1;
    }
    bytes_.append(buffer, size);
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
// The real loops

std::string loop_name(LoopChoice loop) {
    switch (loop) {
        case LoopChoice::engine: return kernel_set_name(vok::vector_kernels());
        case LoopChoice::engine_scalar: return "scalar";
        case LoopChoice::byte_loop: return "byte loop";
    }
    return "?";
}

Outcome run_loop(const std::string& input, const StreamFaults& faults, LoopChoice loop) {
    // As the program's, static: a run allocates nothing.
    static std::uint8_t in_buffer[vok::BUFFER_BYTES], out_buffer[vok::BUFFER_BYTES];
    if (faults.input_buffer > vok::BUFFER_BYTES || faults.output_buffer > vok::BUFFER_BYTES) std::abort();
    FakeInput in(input, faults.read_fails_at);
    FakeOutput out(faults.write_refused);
    out.take_data_path();
    vok::InputBuffer in_data{0, in_buffer, FakeInput::read_call, faults.input_buffer};
    vok::OutputBuffer out_data{1, out_buffer, FakeOutput::write_call, faults.output_buffer};
    CapturedStderr messages;
    Outcome result;
    vok::set_exit_routine(throw_instead_of_exit);
    try {
        if (loop == LoopChoice::byte_loop) {
            run_byte_loop(in_data, out_data);
        } else {
            const bool scalar = loop == LoopChoice::engine_scalar;
            vok::run_filter_loop(in_data, out_data, scalar ? vok::scalar_kernels() : vok::vector_kernels());
        }
        if (!vok::hand_over(out_data)) vok::fail("fail to close output stream");
    } catch (const ProcessEnded& ended) {
        result.status = ended.status;
        vok::hand_over(out_data);  // as the exit after a fatal message does
    }
    result.messages = messages.text();
    result.state = vok::filter_state;
    result.output = out.bytes();
    return result;
}

Outcome run_loop(const FilterSetup& setup, const std::string& input, const StreamFaults& faults, LoopChoice loop) {
    apply_setup(setup);
    return run_loop(input, faults, loop);
}

// ---------------------------------------------------------------------------
// The reference, from the rules: with e, escape sequences from each ESC met
// between characters, cut byte by byte; multi-byte characters greedily from
// the left, passed whole; every other byte counted on the input side, then
// cut by the table or kept, converted, counted on the output side and
// written; a line for each action; a refused write or a failed read ends the
// run. Each side counts its bytes in the order they stand there.

bool in_control_set(int v) {
    if (v < 0x20) return v != 0x09 && v != 0x0A && v != 0x0D && v != 0x1B;
    return v == 0x7F || v == 0xFF;
}

bool in_mask_set(int v) {
    if (v < 0x20) return in_control_set(v);
    return v >= 0x7F && (v < 0xA1 || v > 0xDF);
}

bool in_utf8_set(int v) {
    if (v < 0x20) return v != 0x09 && v != 0x0A && v != 0x0D;
    return v >= 0x7F;
}

namespace {

bool within(int c, int first, int last) { return c >= first && c <= last; }

// The length of the well-formed UTF-8 sequence at bytes[i], or 0 when none
// starts there, by the Unicode table of well-formed byte sequences.
std::size_t utf8_sequence_at(const std::string& bytes, std::size_t i) {
    const auto at = [&bytes](std::size_t j) { return j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : -1; };
    const int c = at(i);
    std::size_t length = 0;
    int second_first = 0x80, second_last = 0xBF;
    if (within(c, 0xC2, 0xDF)) {
        length = 2;
    } else if (c == 0xE0) {
        length = 3, second_first = 0xA0;
    } else if (within(c, 0xE1, 0xEC) || within(c, 0xEE, 0xEF)) {
        length = 3;
    } else if (c == 0xED) {
        length = 3, second_last = 0x9F;
    } else if (c == 0xF0) {
        length = 4, second_first = 0x90;
    } else if (within(c, 0xF1, 0xF3)) {
        length = 4;
    } else if (c == 0xF4) {
        length = 4, second_last = 0x8F;
    } else {
        return 0;
    }
    if (!within(at(i + 1), second_first, second_last)) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!within(at(i + k), 0x80, 0xBF)) return 0;
    }
    return length;
}

// The length of the escape sequence that an ESC at bytes[i] begins, as e
// reads it: the ESC and each byte after it that its grammar takes, up to the
// byte that completes it, the first that does not fit, or the end of the
// input; 0 when bytes[i] is no ESC. Outside a control string a NUL or a DEL
// is taken wherever it stands and the sequence goes on. A control string
// ends before a CR, an LF, a CAN, a SUB or an ESC that does not begin its
// terminator, ESC and a backslash.
std::size_t escape_sequence_at(const std::string& bytes, std::size_t i) {
    const auto at = [&bytes](std::size_t j) { return j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : -1; };
    if (at(i) != 0x1B) return 0;
    std::size_t j = i + 1;
    const auto skip_fill = [&]() {
        while (at(j) == 0x00 || at(j) == 0x7F) ++j;
    };
    const auto take_all = [&](int first, int last) {
        for (skip_fill(); within(at(j), first, last); skip_fill()) ++j;
    };
    const auto take_one = [&](int first, int last) {
        skip_fill();
        if (within(at(j), first, last)) ++j;
    };
    skip_fill();
    const int second = at(j);
    if (second == '[') {
        ++j;
        take_all(0x30, 0x3F);
        take_all(0x20, 0x2F);
        take_one(0x40, 0x7E);
    } else if (second == ']' || second == 'P' || second == 'X' || second == '^' || second == '_') {
        for (++j; j < bytes.size(); ++j) {
            const int c = at(j);
            if (c == 0x07) return j + 1 - i;
            if (c == 0x1B && at(j + 1) == '\\') return j + 2 - i;
            if (c == 0x0D || c == 0x0A || c == 0x18 || c == 0x1A || c == 0x1B) break;
        }
    } else {
        take_all(0x20, 0x2F);
        take_one(0x30, 0x7E);
    }
    return j - i;
}

}  // namespace

bool forms_pair(vok::KanjiMode mode, int c1, int c2) {
    switch (mode) {
        case vok::KanjiMode::jis: return within(c1, 0x21, 0x7E) && within(c2, 0x21, 0x7E);
        case vok::KanjiMode::sjis:
            return (within(c1, 0x81, 0x9F) || within(c1, 0xE0, 0xFC)) &&
                   (within(c2, 0x40, 0x7E) || within(c2, 0x80, 0xFC));
        case vok::KanjiMode::euc: return (c1 == 0x8E || within(c1, 0xA1, 0xFE)) && within(c2, 0xA1, 0xFE);
        case vok::KanjiMode::none:
        case vok::KanjiMode::utf8: break;
    }
    return false;
}

std::size_t whole_character_at(vok::KanjiMode mode, const std::string& bytes, std::size_t i) {
    if (mode == vok::KanjiMode::utf8) return utf8_sequence_at(bytes, i);
    if (i + 1 >= bytes.size()) return 0;
    return forms_pair(mode, static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])) ? 2 : 0;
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
            if (setup.table == TableChoice::utf8) cut_[v] = in_utf8_set(v);
        }
        for (int v : setup.codes) cut_[v] = true;
        if (setup.cut_escapes) cut_[0x1B] = true;
        s_.prev_in = static_cast<std::uint16_t>(setup.prev_in);
        s_.prev_out = static_cast<std::uint16_t>(setup.prev_out);
        // The write that has to hand over the full buffer holding the refused
        // byte fails, and what that buffer held is lost.
        refused_ = faults.write_refused;
        if (faults.write_refused >= 0) {
            const long b = static_cast<long>(faults.output_buffer);
            failing_write_ = (faults.write_refused / b + 1) * b;
            kept_after_failure_ = failing_write_ - b;
        }
    }

    Outcome run(const std::string& input, long read_fails_at) {
        const bool read_fails = read_fails_at >= 0 && read_fails_at <= static_cast<long>(input.size());
        const std::string bytes = read_fails ? input.substr(0, static_cast<std::size_t>(read_fails_at)) : input;
        Outcome result;
        try {
            for (std::size_t i = 0; i < bytes.size();) {
                const std::size_t sequence = setup_.cut_escapes ? escape_sequence_at(bytes, i) : 0;
                const std::size_t whole = whole_character_at(setup_.mode, bytes, i);
                if (sequence > 0) {
                    for (std::size_t j = i; j < i + sequence; ++j) cut_byte(static_cast<unsigned char>(bytes[j]));
                    i += sequence;
                    sequences_ += 1;
                } else if (whole > 0) {
                    pass_whole(bytes.substr(i, whole));
                    pairs_ += 1;
                    i += whole;
                } else {
                    filter_byte(static_cast<unsigned char>(bytes[i]));
                    i += 1;
                }
            }
            write_pieces(count_pieces(settled_cr(-1)));
            end_held_cr();
            // The last buffer, handed over when the output is closed or, after
            // a fatal message, at the exit, holds the refused byte.
            const bool last_refused = failing_write_ >= 0 && writes_ > refused_;
            if (last_refused) written_.resize(static_cast<std::size_t>(kept_after_failure_));
            if (read_fails) end_run("read error happened\n");
            if (last_refused) end_run("fail to close output stream\n");
        } catch (const RunEnded&) {
            result.status = 1;
        }
        result.output = written_;
        result.state = s_;
        result.messages = messages_;
        result.pairs = pairs_;
        result.sequences = sequences_;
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

    // One side's byte c after the byte before it on that side: a CR, an LF,
    // or the pair an LF completes right after a CR.
    static void count(vok::LineTally& side, std::uint16_t& prev, int c) {
        side.bytes += 1;
        if (c == CR) side.cr += 1;
        if (c == LF && prev == CR) {
            side.crlf += 1;
            side.cr -= 1;
        } else if (c == LF) {
            side.lf += 1;
        }
        prev = static_cast<std::uint16_t>(c);
    }

    // The line of the next input byte: every LF before it, plus one.
    vok::Count next_line() const { return s_.in_tally.lf + s_.in_tally.crlf + 1; }

    void cut_byte(int c) {
        const vok::Count offset = s_.in_tally.bytes;
        const vok::Count line = next_line();
        count(s_.in_tally, s_.prev_in, c);
        s_.cut_count += 1;
        s_.code_counts[c] += 1;
        if (setup_.report_actions) {
            say("%ld : %02Xh at %ld th line; %ld (%lX) th character\n", s_.cut_count, c, line, offset,
                static_cast<unsigned long>(offset));
        }
    }

    // A byte the output side gets, and the conversions it stands for, in
    // the order their lines are written; no byte (-1) for a CR that d drops.
    struct Piece {
        int byte;
        std::vector<std::pair<int, vok::Count>> conversions;  // the kind (an index of conversion_names) and offset
    };
    static constexpr const char* conversion_names[] = {"LF to CR/LF", "CR to CR/LF", "CR/LF to LF"};
    enum { LF_TO_CRLF, CR_TO_CRLF, CRLF_TO_LF };

    // With d, the CR that stands withheld, settled before `next`, the next
    // byte the output gets (-1 at the end of the input). The output would have
    // an LF right after the CR when next is one, or, with r, when r adds one;
    // then the CR is not written, otherwise it is.
    std::vector<Piece> settled_cr(int next) {
        if (withheld_at_ < 0) return {};
        const vok::Count at = withheld_at_;
        withheld_at_ = -1;
        const bool r_adds_lf = setup_.convert_cr && next != LF;
        if (!r_adds_lf && next != LF) return {{CR, {}}};
        s_.cr_removed += 1;
        if (!r_adds_lf) return {{-1, {{CRLF_TO_LF, at}}}};
        s_.cr_converted += 1;
        return {{LF, {{CR_TO_CRLF, at}, {CRLF_TO_LF, at}}}};
    }

    // Counts the pieces' bytes on the output side, in order.
    const std::vector<Piece>& count_pieces(const std::vector<Piece>& pieces) {
        for (const Piece& p : pieces) {
            if (p.byte >= 0) count(s_.out_tally, s_.prev_out, p.byte);
        }
        return pieces;
    }

    void write_pieces(const std::vector<Piece>& pieces) {
        for (const Piece& p : pieces) {
            if (p.byte >= 0) write(p.byte);
            for (const auto& conversion : p.conversions) say_conversion(conversion.first, conversion.second);
        }
    }

    void filter_byte(int c) {
        if (cut_[c]) {
            cut_byte(c);
            return;
        }
        const vok::Count offset = s_.in_tally.bytes;
        count(s_.in_tally, s_.prev_in, c);
        // The bytes a kept byte becomes are counted first, in the order they
        // stand, then written: the CR that d withheld, settled; the LF that r
        // adds after a CR the output ends in, unless c is an LF; the CR that l
        // adds before an LF, unless the output ends in a CR or d is set; c,
        // or with d, for a CR, nothing yet.
        std::vector<Piece> pieces = count_pieces(settled_cr(c));
        const bool lf_added = c != LF && held_cr_needs_lf();
        const bool lf_converted = c == LF && setup_.convert_lf && !setup_.convert_crlf && s_.prev_out != CR;
        const bool withheld = c == CR && setup_.convert_crlf;
        std::vector<Piece> more;
        if (lf_added) more.push_back({LF, {{CR_TO_CRLF, held_cr_at_}}});
        if (lf_converted) more.push_back({CR, {{LF_TO_CRLF, offset}}});
        if (!withheld) more.push_back({c, {}});
        s_.cr_converted += lf_added;
        s_.lf_converted += lf_converted;
        for (const Piece& p : count_pieces(more)) pieces.push_back(p);
        write_pieces(pieces);
        if (withheld) withheld_at_ = offset;
        if (c == CR) held_cr_at_ = offset;
    }

    bool held_cr_needs_lf() const { return setup_.convert_cr && s_.prev_out == CR; }

    // Before a multi-byte character or at the end of the input: the LF that r
    // adds after a CR the output ends in, counted, then written.
    void end_held_cr() {
        if (!held_cr_needs_lf()) return;
        s_.cr_converted += 1;
        write_pieces(count_pieces({{LF, {{CR_TO_CRLF, held_cr_at_}}}}));
    }

    void say_conversion(int kind, vok::Count offset) {
        if (!setup_.report_actions) return;
        const int c = kind == LF_TO_CRLF ? LF : CR;
        say("%02Xh at %ld (%lX) th character : convert %s\n", c, offset, static_cast<unsigned long>(offset),
            conversion_names[kind]);
    }

    // A multi-byte character is written, then counted: a refused write leaves
    // the counts before it. A CR that d withheld before it is settled first.
    void pass_whole(const std::string& character) {
        write_pieces(count_pieces(settled_cr(static_cast<unsigned char>(character[0]))));
        end_held_cr();
        for (unsigned char b : character) write(b);
        for (unsigned char b : character) {
            count(s_.in_tally, s_.prev_in, b);
            count(s_.out_tally, s_.prev_out, b);
        }
    }

    const FilterSetup& setup_;
    bool cut_[256] = {};
    vok::FilterState s_;
    long failing_write_ = -1;
    long kept_after_failure_ = 0;
    long refused_ = -1;
    long writes_ = 0;
    long pairs_ = 0;
    long sequences_ = 0;
    vok::Count held_cr_at_ = -1;   // the input offset of the last CR kept
    vok::Count withheld_at_ = -1;  // with d, that of the CR kept but not yet written, or -1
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
    compare_count(diff, "cr_removed", got.state.cr_removed, want.state.cr_removed);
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
