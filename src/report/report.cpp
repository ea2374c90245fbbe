/*
 * Turns the finished run's options and counters into text on the standard error stream. One entry
 * point picks among silence, a bare count, a single tally line and the full report, and the
 * helpers above it build the latter two. Another answers beforehand whether line-end figures will
 * appear, so its test has to agree with that choice. The table display stands apart: it reads only
 * the table it is given and ends the process.
 */
#include "report/report.hpp"

#include <cstdio>

#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok {

namespace {

const char* const grid_rule = "-------------------------------------\n";

// Passing null to a %s conversion is undefined, so an absent name becomes printable text here.
const char* name_or_null(const char* name) { return name == nullptr ? "(NULL)" : name; }

// One side's figures, after the name column or the 13 blanks of the two-line layout.
void print_figures(const LineTally& t) {
    std::fprintf(stderr, "%8ld bytes, %6ld CR/LF, %6ld CR, %6ld LF\n", t.bytes, t.crlf, t.cr, t.lf);
}

void print_one_line_tally(const char* name, const LineTally& t) {
    // Pads to 12 columns plus a blank: a 5-character name gets 8 blanks, so figures start at
    // column 13, counted from 0.
    std::fprintf(stderr, "%-12s ", name_or_null(name));
    print_figures(t);
}

// One side's line, in the one-line or two-line layout the names call for.
void print_tally(const char* name, const LineTally& t) {
    if (!run_options.long_names) {
        print_one_line_tally(name, t);
        return;
    }
    std::fprintf(stderr, "%-s\n             ", name_or_null(name));
    print_figures(t);
}

// How many chosen bytes were found (no output) or deleted.
void print_cut_total() {
    const FilterState& s = filter_state;
    std::fprintf(stderr, "\n%ld specified character%s %s in '%s'\n", s.cut_count, s.cut_count >= 2 ? "s" : "",
                 run_options.output_enabled ? "deleted" : "found", name_or_null(run_options.input_name));
}

void print_conversions() {
    const FilterState& s = filter_state;
    // Each line needs both its option and a count above zero, so a conversion that never happened
    // leaves no line.
    if (run_options.convert_cr && s.cr_converted > 0) {
        std::fprintf(stderr, "%ld CR(0x0d, ^M) processed; same number of LF(^J) added\n", s.cr_converted);
    }
    if (run_options.convert_lf && s.lf_converted > 0) {
        std::fprintf(stderr, "%ld LF(0x0a, ^J) processed; same number of CR(^M) added\n", s.lf_converted);
    }
    if (run_options.convert_crlf && s.cr_removed > 0) {
        std::fprintf(stderr, "%ld CR(0x0d, ^M) before LF(0x0a, ^J) removed\n", s.cr_removed);
    }
}

void print_code_counts() {
    std::fputs("\n", stderr);
    for (int v = 0; v < 256; ++v) {
        const Count n = filter_state.code_counts[v];
        if (n != 0) std::fprintf(stderr, "%02Xh countered %ld\n", static_cast<unsigned>(v), n);
    }
}

void print_full_report() {
    const RunOptions& o = run_options;
    if (o.report_actions) std::fputs("\n", stderr);
    print_tally(o.input_name, filter_state.in_tally);
    print_tally(o.output_name, filter_state.out_tally);
    print_cut_total();
    print_conversions();
    if (o.report_codes) print_code_counts();
}

}  // namespace

// Must stay in step with print_summary: quiet and count_only are its two forms without a tally.
bool summary_shows_line_ends() {
    const RunOptions& o = run_options;
    return !o.quiet && !o.count_only;
}

void print_summary() {
    const RunOptions& o = run_options;
    if (o.quiet) return;
    if (o.count_only) {
        std::fprintf(stderr, "%ld\n", filter_state.cut_count);
    } else if (o.stats_only) {
        // Keeps to one line whatever long_names says; a longer name is not truncated but pushes
        // the figures right.
        print_one_line_tally(o.input_name, filter_state.in_tally);
    } else {
        print_full_report();
    }
}

void show_cut_table(const CutTable& table) {
    std::fputs("Charater Code Table to be cut\n\n", stderr);
    std::fputs("     0 1 2 3 4 5 6 7 8 9 a b c d e f\n", stderr);
    std::fputs(grid_rule, stderr);
    for (int row = 0; row < 16; ++row) {
        std::fprintf(stderr, "%02x : ", static_cast<unsigned>(row * 16));
        for (int column = 0; column < 16; ++column) {
            // The high hex digit picks the row and the low one the column: row 4, column 1 shows
            // entry 65, byte 41h.
            std::fprintf(stderr, "%1x ", static_cast<unsigned>(table.entry[row * 16 + column]));
        }
        std::fputs("\n", stderr);
    }
    std::fputs(grid_rule, stderr);
    end_process(0);
}

}  // namespace vok
