// The closing summary and the cut-table display.
#pragma once

#include "shared/records.hpp"

namespace vok {

// Writes the run's statistics to the standard error stream in the form the options choose.
void print_summary();

// Whether the summary print_summary writes shows a CR, LF or CR/LF count.
bool summary_shows_line_ends();

// Writes the table as a 16 by 16 grid to the standard error stream and ends the process with status 0.
[[noreturn]] void show_cut_table(const CutTable& table);

}  // namespace vok
