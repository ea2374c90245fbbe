// Runs the built vok binary as a child process and collects what it did.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vok_test {

struct RunResult {
    int status = -1;      // exit status, or -1 when killed by a signal
    int signal = 0;       // the signal that ended it, or 0
    std::string out;      // what it wrote to the standard output
    std::string err;      // what it wrote to the standard error
};

// Where the child's standard output goes.
enum class StdoutTo { capture, dev_full, closed };

struct RunSpec {
    std::vector<std::string> args;           // argument words after the program name
    std::string stdin_bytes;                 // fed to the standard input (ignored when stdin_path set)
    std::string stdin_path;                  // a file to read the standard input from
    StdoutTo stdout_to = StdoutTo::capture;
    std::string cwd;                         // working directory; the current one when empty
};

// Runs vok as specified and waits for it.
RunResult run_vok(const RunSpec& request);

// Shorthand: vok with these words in cwd, the given bytes on the standard input.
RunResult run_vok(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& stdin_bytes = "");

// A fresh empty folder that is removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers; read_file fails the current test when the file cannot be read.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Every entry of a folder by name: the bytes of a regular file, or "<not a regular file>".
using Files = std::map<std::string, std::string>;
Files dir_files(const std::string& dir);

// One run checked end to end: the folder's files before, the words and the
// standard input, and everything the run must leave behind.
struct Scenario {
    std::string name;
    std::vector<std::string> args;
    Files before;
    std::string stdin_bytes;
    int status;
    std::string err;   // the whole standard error text
    std::string out;   // the whole standard output
    Files after;       // the folder's complete contents afterwards
};

// Runs the scenario in a fresh TempDir and checks status, stderr, stdout and every file.
void check_scenario(const Scenario& s);

}  // namespace vok_test
