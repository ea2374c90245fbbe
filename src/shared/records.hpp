// The process-wide records that every part of the program reads: the run's
// options, the cut-table type they point at, and the run's counters. They sit
// below the command line, the filter and the reports, which all use them.
#pragma once

#include <cstdint>

namespace vok {

// Which multi-byte characters pass whole. Each mode's rule is a row of
// mode_rules in filter/kanji.hpp.
enum class KanjiMode : int { none = 0, jis = 1, sjis = 2, euc = 3, utf8 = 4 };

// 256 flags indexed by byte value; 1 = cut, 0 = keep.
struct CutTable {
    std::uint16_t entry[256];
};

// The run's settings, filled once by parse_command_line.
struct RunOptions {
    bool report_actions = false;  // @: a line for each cut or conversion
    bool report_codes = false;    // v: a count for each cut byte value
    bool quiet = false;           // q, o: no summary
    bool from_stdin = false;      // i
    bool to_stdout = false;       // o
    bool output_enabled = false;  // o, or an output name
    bool convert_cr = false;      // r: CR becomes CR/LF
    bool convert_lf = false;      // l: LF becomes CR/LF
    bool convert_crlf = false;    // d: CR/LF becomes LF
    bool cut_escapes = false;     // e: escape sequences are cut whole
    bool show_table = false;      // p
    bool stats_only = false;      // a lone file name: only its statistics line
    bool count_only = false;      // n: the bare count
    bool long_names = false;      // a name longer than 12 characters
    bool in_place = false;        // --in-place: each file name is a file to clean where it is
    // No output of the run shows a CR, LF or CR/LF count, nor a line number:
    // the filter may leave those counts short. The cut count, the code counts
    // and the conversions, which the status and the other figures show, are
    // always counted.
    bool line_ends_unshown = false;
    KanjiMode kanji_mode = KanjiMode::none;
    const CutTable* active_table = nullptr;  // the command line sets it before anything reads it
    const char* input_name = nullptr;        // absent when null
    const char* output_name = nullptr;       // absent when null
    // With in_place, every file name in the order given; input_name is the first.
    const char* const* in_place_names = nullptr;
    int in_place_count = 0;
};

extern RunOptions run_options;

// 64-bit so that every count stays exact on inputs past 2 GiB.
using Count = long;
static_assert(sizeof(Count) == 8, "counts must be 64-bit");

// Byte and line-end counts for one side of the filter, each byte counted
// after the byte that stands before it on that side.
struct LineTally {
    Count bytes = 0;
    Count crlf = 0;  // CR LF pairs
    Count cr = 0;    // CRs not followed by LF
    Count lf = 0;    // LFs not preceded by CR
};

// Every counter of the run.
struct FilterState {
    LineTally in_tally;
    LineTally out_tally;
    Count cut_count = 0;
    Count code_counts[256] = {};
    Count cr_converted = 0;
    Count lf_converted = 0;
    Count cr_removed = 0;  // CRs that d kept off the output, each right before an LF
    std::uint16_t prev_in = 0;   // the last byte on the input side
    std::uint16_t prev_out = 0;  // the last byte on the output side, an added CR or LF included
};

extern FilterState filter_state;

}  // namespace vok
