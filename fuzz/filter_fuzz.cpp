// Fuzzes the filtering loop: options and input bytes from the fuzz data go
// through run_filter_loop on in-memory streams, and the result is checked
// against a reference built here from the filtering rules.
//
// Data layout: [flags] [table and kanji mode] [repeat] [code count] [codes...] [input...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"
#include "report/report.hpp"

namespace {

constexpr std::size_t max_input = 1 << 16;
constexpr int max_codes = 8;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "filter invariant broken: %s\n", what);
    std::abort();
}

// Nothing may end the run while filtering an in-memory input.
void exit_not_expected(int status) {
    std::fprintf(stderr, "filter loop ended the run with status %d\n", status);
    std::abort();
}

std::FILE* null_stream = nullptr;

// The run settings drawn from the fuzz data.
struct Setup {
    bool report_actions = false;
    bool convert_lf = false;
    bool convert_cr = false;
    bool output_enabled = false;
    int table = 0;  // 0 base, 1 control, 2 mask
    vok::KanjiMode mode = vok::KanjiMode::none;
    bool mask_escape = false;
    std::vector<int> codes;
    std::vector<unsigned char> input;
};

bool take_setup(const std::uint8_t* data, std::size_t size, Setup& s) {
    if (size < 4) return false;
    const std::uint8_t flags = data[0];
    s.report_actions = (flags & 0x01) != 0;
    s.convert_lf = (flags & 0x02) != 0;
    s.convert_cr = (flags & 0x04) != 0;
    s.output_enabled = (flags & 0x08) == 0;  // on for a zero flag byte: the output is what gets checked
    s.mask_escape = (flags & 0x10) != 0;
    s.table = data[1] & 0x03;
    if (s.table == 3) s.table = 2;
    s.mode = static_cast<vok::KanjiMode>((data[1] >> 2) & 0x03);
    const std::size_t repeat = 1 + (data[2] & 0x3F);  // long inputs from short data
    const std::size_t codes = data[3] % (max_codes + 1);
    std::size_t pos = 4;
    for (std::size_t i = 0; i < codes && pos < size; ++i) s.codes.push_back(data[pos++]);
    const std::size_t body = size - pos;
    for (std::size_t r = 0; r < repeat && s.input.size() + body <= max_input; ++r) {
        s.input.insert(s.input.end(), data + pos, data + size);
    }
    return true;
}

// The entries set at start, written out again from the table descriptions.
// The control codes below 20 except TAB, LF, CR and ESC, then 7F and FF.
bool in_control_set(int v) {
    if (v < 0x20) return v != 0x09 && v != 0x0A && v != 0x0D && v != 0x1B;
    return v == 0x7F || v == 0xFF;
}

// The same codes below 20, and every byte above 7E except A1..DF.
bool in_mask_set(int v) {
    if (v < 0x20) return in_control_set(v);
    return v >= 0x7F && (v < 0xA1 || v > 0xDF);
}

std::vector<bool> reference_cut_table(const Setup& s) {
    std::vector<bool> cut(256, false);
    for (int v = 0; v < 256; ++v) {
        if (s.table == 1) cut[v] = in_control_set(v);
        if (s.table == 2) cut[v] = in_mask_set(v);
    }
    if (s.table == 2 && s.mask_escape) cut[0x1B] = true;
    for (int v : s.codes) cut[v] = true;
    return cut;
}

bool in_range(int c, int first, int last) { return c >= first && c <= last; }

// Two-byte characters, written out again from the byte classes of each encoding.
bool reference_pair(vok::KanjiMode mode, int c1, int c2) {
    switch (mode) {
        case vok::KanjiMode::jis: return in_range(c1, 0x21, 0x7E) && in_range(c2, 0x21, 0x7E);
        case vok::KanjiMode::sjis:
            return (in_range(c1, 0x81, 0x9F) || in_range(c1, 0xE0, 0xFC)) &&
                   (in_range(c2, 0x40, 0x7E) || in_range(c2, 0x80, 0xFC));
        case vok::KanjiMode::euc:
            return (c1 == 0x8E || in_range(c1, 0xA1, 0xFE)) && in_range(c2, 0xA1, 0xFE);
        case vok::KanjiMode::none: break;
    }
    return false;
}

// What the filter must produce: pairs from the left pass whole, cut bytes
// vanish, a CR goes before each converted LF and an LF after each converted CR.
struct Reference {
    std::string output;
    vok::Count cut_count = 0;
    vok::Count code_counts[256] = {};
    vok::Count lf_converted = 0;
    vok::Count cr_converted = 0;
    vok::Count crs_filtered = 0;  // CR and LF bytes that went through the byte step
    vok::Count lfs_filtered = 0;
};

Reference reference_run(const Setup& s) {
    const std::vector<bool> cut = reference_cut_table(s);
    Reference r;
    const std::vector<unsigned char>& in = s.input;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const int c = in[i];
        if (i + 1 < in.size() && reference_pair(s.mode, c, in[i + 1])) {
            r.output.push_back(static_cast<char>(c));
            r.output.push_back(static_cast<char>(in[++i]));
            continue;
        }
        r.crs_filtered += c == vok::CR;
        r.lfs_filtered += c == vok::LF;
        if (cut[c]) {
            r.cut_count += 1;
            r.code_counts[c] += 1;
            continue;
        }
        if (c == vok::LF && s.convert_lf) {
            r.output.push_back('\r');
            r.lf_converted += 1;
        }
        r.output.push_back(static_cast<char>(c));
        if (c == vok::CR && s.convert_cr) {
            r.output.push_back('\n');
            r.cr_converted += 1;
        }
    }
    return r;
}

void apply_setup(const Setup& s) {
    vok::run_options = vok::RunOptions{};
    vok::filter_state = vok::FilterState{};
    vok::reset_cut_tables();
    vok::RunOptions& o = vok::run_options;
    o.report_actions = s.report_actions;
    o.convert_lf = s.convert_lf;
    o.convert_cr = s.convert_cr;
    o.output_enabled = s.output_enabled;
    o.kanji_mode = s.mode;
    const vok::CutTable* tables[] = {&vok::base_table, &vok::control_table, &vok::mask_table};
    o.active_table = tables[s.table];
    if (s.mask_escape) vok::mask_escape();
    for (int v : s.codes) vok::mark_code(v);
}

// Runs the real loop with the input in memory and returns what it wrote.
std::string run_loop(Setup& s) {
    static unsigned char empty_input[1];
    unsigned char* bytes = s.input.empty() ? empty_input : s.input.data();
    std::FILE* in = fmemopen(bytes, s.input.size(), "rb");
    check(in != nullptr, "fmemopen");
    char* out_text = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    check(out != nullptr, "open_memstream");
    vok::input_stream = in;
    vok::output_stream = out;
    std::FILE* saved_stderr = stderr;
    stderr = null_stream;  // the per-action lines are not checked here
    vok::run_filter_loop();
    stderr = saved_stderr;
    std::fclose(in);
    std::fclose(out);
    std::string written(out_text, out_size);
    std::free(out_text);
    return written;
}

void check_counters(const Setup& s, const Reference& r, const std::string& written) {
    const vok::FilterState& f = vok::filter_state;
    const vok::Count length = static_cast<vok::Count>(s.input.size());
    check(f.in_tally.bytes == length, "input bytes counted != input length");
    vok::Count sum = 0;
    for (vok::Count n : f.code_counts) sum += n;
    check(f.cut_count == sum, "cut_count != sum of code_counts");
    check(f.cut_count == r.cut_count, "cut_count differs from the reference");
    check(std::memcmp(f.code_counts, r.code_counts, sizeof r.code_counts) == 0, "code_counts differ");
    check(f.lf_converted == r.lf_converted && f.cr_converted == r.cr_converted, "conversion counts differ");
    check(f.out_tally.bytes == static_cast<vok::Count>(r.output.size()), "output bytes counted wrongly");
    if (s.output_enabled) {
        check(written == r.output, "output differs from the reference");
        if (!s.convert_lf && !s.convert_cr) {
            check(static_cast<vok::Count>(written.size()) == length - f.cut_count, "output length != input - cut");
        }
    } else {
        check(written.empty(), "bytes written with output disabled");
    }
    // No input CR or LF belongs to a kanji pair, so the input side accounts for each one.
    check(f.in_tally.cr + f.in_tally.crlf == r.crs_filtered, "input CRs miscounted");
    check(f.in_tally.lf + f.in_tally.crlf == r.lfs_filtered, "input LFs miscounted");
}

void check_clamped() {
    vok::clamp_tallies();
    for (const vok::LineTally* t : {&vok::filter_state.in_tally, &vok::filter_state.out_tally}) {
        check(t->bytes >= 0 && t->crlf >= 0 && t->cr >= 0 && t->lf >= 0, "negative counter after clamping");
    }
    const vok::FilterState& f = vok::filter_state;
    check(f.cut_count >= 0 && f.cr_converted >= 0 && f.lf_converted >= 0, "negative counter");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vok::set_exit_routine(exit_not_expected);
    null_stream = std::fopen("/dev/null", "w");
    check(null_stream != nullptr, "cannot open /dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup s;
    if (!take_setup(data, size, s)) return 0;
    const Reference r = reference_run(s);
    apply_setup(s);
    const std::string written = run_loop(s);
    check_counters(s, r, written);
    check_clamped();
    return 0;
}
