#include "filter/byte_step.hpp"

#include "cli/fatal.hpp"
#include "cli/options.hpp"

namespace vok {

FilterState filter_state;
std::FILE* output_stream = stdout;

namespace {

// Counts a cut byte and reports it when asked.
void cut_byte(FilterState& s, int c) {
    s.cut_count += 1;
    s.code_counts[c] += 1;
    if (run_options.report_actions) report_cut(c);
}

// Counts and writes a kept byte, with the CR or LF a conversion adds.
void keep_byte(FilterState& s, int c) {
    const RunOptions& o = run_options;
    s.out_tally.bytes += 1;
    count_line_end(s.out_tally, s.prev_out, c);
    if (c == LF && o.convert_lf) {
        if (o.output_enabled) write_output_byte(CR);
        count_conversion(s.out_tally, s.out_tally.lf, s.lf_converted);
        if (o.report_actions) report_conversion(c, LF_CONVERSION);
    }
    if (o.output_enabled) write_output_byte(c);
    if (c == CR && o.convert_cr) {
        if (o.output_enabled) write_output_byte(LF);
        count_conversion(s.out_tally, s.out_tally.cr, s.cr_converted);
        if (o.report_actions) report_conversion(c, CR_CONVERSION);
    }
    s.prev_out = static_cast<std::uint16_t>(c);
}

}  // namespace

void report_cut(int c) {
    const FilterState& s = filter_state;
    std::fprintf(stderr, "%ld : %02Xh at %ld th line; %ld (%lX) th character\n", s.cut_count, c, s.in_tally.lf + 1,
                 s.in_tally.bytes, static_cast<unsigned long>(s.in_tally.bytes));
}

void report_conversion(int c, const char* what) {
    const Count offset = filter_state.in_tally.bytes;
    std::fprintf(stderr, "%02Xh at %ld (%lX) th character %s\n", c, offset, static_cast<unsigned long>(offset),
                 what);
}

void write_output_byte(int c) {
    if (putc_unlocked(c, output_stream) == EOF) fail("write error happend");
}

bool filter_byte(int c) {
    FilterState& s = filter_state;
    count_line_end(s.in_tally, s.prev_in, c);
    const bool cut = run_options.active_table->entry[c] != 0;
    if (cut) {
        cut_byte(s, c);
    } else {
        keep_byte(s, c);
    }
    s.prev_in = static_cast<std::uint16_t>(c);
    s.in_tally.bytes += 1;
    return cut;
}

}  // namespace vok
