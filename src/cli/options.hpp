// The run's options and the command line that fills them.
#pragma once

#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"

namespace vok {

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
    bool show_table = false;      // p
    bool stats_only = false;      // a lone file name: only its statistics line
    bool count_only = false;      // n: the bare count
    bool long_names = false;      // a name longer than 12 characters
    KanjiMode kanji_mode = KanjiMode::none;
    const CutTable* active_table = &base_table;
    const char* input_name = nullptr;   // absent when null
    const char* output_name = nullptr;  // absent when null
};

extern RunOptions run_options;

// Reads argv[1..argc-1] into run_options and edits the cut tables;
// may end the process with the usage text or an undefined-option message.
void parse_command_line(int argc, char** argv);

// Writes the usage text to the standard error stream and ends the process with status 0.
[[noreturn]] void print_usage();

}  // namespace vok
