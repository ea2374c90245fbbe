// Fatal messages and the end of the process: the command line, the run
// driver, the filter and the reports all end the run through them.
#pragma once

namespace vok {

// Writes "text\n" to the standard error stream and ends the process with status 1.
[[noreturn]] void fail(const char* text);

// Writes first, then second, then a newline to the standard error stream and ends with status 1.
[[noreturn]] void fail_pair(const char* first, const char* second);

// Ends the process with the given status, writing out what the open streams hold.
[[noreturn]] void end_process(int status);

// The one test hook: the routine end_process hands the status to, std::exit
// unless a test harness swaps in one that unwinds instead. It must not return.
using ExitRoutine = void (*)(int status);
void set_exit_routine(ExitRoutine routine);

}  // namespace vok
