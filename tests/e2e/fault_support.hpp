// Helpers for the fault tests: a record of everything in a folder, and a way
// to run vok under limits (another user, a file-size cap, a pipe as output).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec_vok.hpp"
#include "run_vok.hpp"

namespace vok_fault {

// Every entry below a folder (the folder itself as "."), with its kind, mode,
// size, modification time and content or link target, so that any change shows.
using Snapshot = std::map<std::string, std::string>;

// The bytes of a file, or a mark when this user may not read it.
inline std::string content_of(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<unreadable>";
    std::string bytes;
    char chunk[65536];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

inline std::string describe_entry(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "<gone>";
    std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) return d + " file:" + content_of(path);
    if (S_ISLNK(st.st_mode)) return d + " link:" + std::filesystem::read_symlink(path).string();
    return d;
}

inline Snapshot snapshot(const std::string& dir) {
    Snapshot s;
    s["."] = describe_entry(dir);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string();
        s[path.substr(dir.size() + 1)] = describe_entry(path);
    }
    return s;
}

inline void make_symlink(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

inline void set_mode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

// The unprivileged user a root test drops to, so that permissions count.
constexpr uid_t nobody = 65534;

struct Limits {
    bool as_other_user = false;  // drop to `nobody` when running as root
    long max_file_size = -1;     // RLIMIT_FSIZE in bytes; -1 for none (SIGXFSZ ignored, so writes fail)
    bool stdin_closed = false;   // <&-
};

// Runs vok like vok_test::run_vok, under the given limits. The folder to run
// in must be reachable by `nobody` when as_other_user is set.
inline vok_test::RunResult run_vok_limited(const vok_test::RunSpec& request, const Limits& limits) {
    vok_test::TempDir io;
    const std::string in_path = request.stdin_path.empty() ? io.file("stdin") : request.stdin_path;
    if (request.stdin_path.empty()) vok_test::write_file(in_path, request.stdin_bytes);
    const std::string out_path = io.file("stdout");
    const std::string err_path = io.file("stderr");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limits.stdin_closed) close(0);
        if (limits.max_file_size >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{static_cast<rlim_t>(limits.max_file_size), static_cast<rlim_t>(limits.max_file_size)};
            if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(127);
        }
        if (limits.as_other_user && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(127);
        }
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) _exit(127);
        vok_test::exec_vok(request.args);
    }
    vok_test::RunResult result;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.out = vok_test::read_file(out_path);
    result.err = vok_test::read_file(err_path);
    return result;
}

}  // namespace vok_fault
