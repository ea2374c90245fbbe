// Runs the built vok binary as a child process, wired the way a shell would
// wire it, and checks whole runs against everything they must leave behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace vok_test {

// Where the child's standard input comes from.
enum class StdinFrom {
    bytes,   // stdin_bytes
    file,    // the file or folder stdin_path
    pipe,    // a pipe that stdin_writer fills from a process of its own
    closed,  // <&-
};

// Where the child's standard output goes.
enum class StdoutTo {
    capture,          // into RunResult::out
    file,             // the file stdout_path, created or truncated
    dev_full,         // every write fails with ENOSPC
    closed,           // >&-
    quitting_reader,  // a pipe whose reader takes one byte and closes it, as `| head -c 1` does
};

// One run; every field has a default, so a caller sets only what differs.
struct RunRequest {
    std::vector<std::string> args;  // the words after the program name
    std::string cwd;                // the folder to run in; the current one when empty
    StdinFrom stdin_from = StdinFrom::bytes;
    std::string stdin_bytes;
    std::string stdin_path;
    std::function<void(int fd)> stdin_writer;  // writes everything to fd; _exit(nonzero) on failure
    StdoutTo stdout_to = StdoutTo::capture;
    std::string stdout_path;
    long max_file_size = -1;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored so writes fail; -1 for none
    bool file_size_signal = false;  // with max_file_size, SIGXFSZ left to end vok instead
    std::vector<int> ignored_signals;  // started with these ignored, as under nohup; the others at their defaults
    bool as_other_user = false;  // as uid and gid 65534 when the tests run as root, so permissions count;
                                 // cwd must then lie below other_user_folder()
    int umask = -1;              // the child's umask; -1 keeps the test's own
    std::vector<std::string> environment;  // NAME=value words added to the child's environment
    // Called in the test's process once vok has started, with vok's process id;
    // it may watch vok's files and send it a signal.
    std::function<void(pid_t vok)> while_running;
    // Past it the child's process group is killed and the test fails.
    std::chrono::seconds deadline = std::chrono::seconds(60);
};

struct RunResult {
    int status = -1;               // exit status, or -1 when ended by a signal
    int signal = 0;                // the signal that ended it, or 0
    std::string out;               // the captured standard output, or the byte a quitting reader took
    std::string err;               // the whole standard error
    bool writer_finished = false;  // the stdin writer wrote everything and ended normally
};

RunResult run_vok(const RunRequest& request);

// Shorthand: vok with these words in cwd, the given bytes on the standard input.
RunResult run_vok(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& stdin_bytes = "");

// A folder that uid 65534 can enter wherever the checkout lives, made once a
// test process and removed at its end. as_other_user runs start a copy of the
// binary kept here, and their folders belong below it:
// TempDir dir(other_user_folder()).
const std::string& other_user_folder();

// One run checked end to end: the folder's files before, the words and the
// standard input, and everything the run must leave behind.
struct Scenario {
    std::string name;
    std::vector<std::string> args;
    Files before;
    std::string stdin_bytes;
    int status;
    std::string err;  // the whole standard error
    std::string out;  // the whole standard output
    Files after;      // the folder's complete contents afterwards
};

// Runs the scenario in a fresh TempDir and checks status, stderr, stdout and
// every file; the files it started with must keep their mode and time too.
void check_scenario(const Scenario& s);

}  // namespace vok_test
