/*
 * Runs vok in a forked child and gathers its exit status or signal, stdout and stderr, and adds
 * the folder and file helpers that the tests build on. run_vok puts the stdin bytes and two empty
 * capture files in a TempDir of its own, child_exec connects them to descriptors 0, 1 and 2 and
 * starts the program, and the parent reads the captures once waitpid has returned. check_scenario
 * joins these parts: it fills a second folder, runs vok there and compares the whole result.
 */
#include "run_vok.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "exec_vok.hpp"

namespace vok_test {

namespace {

std::string slurp_and_remove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path.c_str());
    return ss.str();
}

[[noreturn]] void child_exec(const RunSpec& request, const std::string& in_path, const std::string& out_path,
                             const std::string& err_path) {
    // An ignored SIGPIPE would survive exec, so the default action is put back before vok starts.
    signal(SIGPIPE, SIG_DFL);
    if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) _exit(127);
    int in = open(in_path.c_str(), O_RDONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(err, 2);
    if (request.stdout_to == StdoutTo::closed) {
        close(1);
    } else {
        // Writes to /dev/full fail with ENOSPC, which lets a test provoke an output error.
        const char* target = request.stdout_to == StdoutTo::dev_full ? "/dev/full" : out_path.c_str();
        int out = open(target, O_WRONLY | O_TRUNC);
        if (out < 0) _exit(127);
        dup2(out, 1);
        close(out);
    }
    close(in);
    close(err);
    exec_vok(request.args);
}

}  // namespace

RunResult run_vok(const RunSpec& request) {
    TempDir io;
    // A given stdin_path is opened by the child after its chdir, so a relative one is resolved
    // against cwd.
    const std::string in_path = request.stdin_path.empty() ? io.file("stdin") : request.stdin_path;
    if (request.stdin_path.empty()) write_file(in_path, request.stdin_bytes);
    const std::string out_path = io.file("stdout");
    const std::string err_path = io.file("stderr");
    // Both capture files must exist before the fork, because the child opens them without O_CREAT.
    write_file(out_path, "");
    write_file(err_path, "");
    // Flushing first keeps the child from inheriting buffered output that could then appear twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) child_exec(request, in_path, out_path, err_path);
    RunResult result;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.out = slurp_and_remove(out_path);
    result.err = slurp_and_remove(err_path);
    return result;
}

RunResult run_vok(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdin_bytes) {
    RunSpec request;
    request.args = args;
    request.cwd = cwd;
    request.stdin_bytes = stdin_bytes;
    return run_vok(request);
}

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vok-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restore permissions a test may have taken away so the folder can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

Files dir_files(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "<not a regular file>";
    }
    return files;
}

void check_scenario(const Scenario& s) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    for (const auto& [name, bytes] : s.before) write_file(dir.file(name), bytes);
    const RunResult r = run_vok(s.args, dir.path(), s.stdin_bytes);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(r.out, s.out);
    // Comparing the complete maps also catches a file that should not be there. The capture files
    // live in run_vok's own folder and so do not show up here.
    EXPECT_EQ(dir_files(dir.path()), s.after);
}

}  // namespace vok_test
