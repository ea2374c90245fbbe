#include "run_vok.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace vok_test {

namespace {

using Clock = std::chrono::steady_clock;

// The unprivileged user a root test drops to.
constexpr uid_t nobody = 65534;

// Ends a child that could not become vok, saying why on its standard error.
[[noreturn]] void child_fails(const char* what, const std::string& name) {
    const std::string line = "run_vok: " + std::string(what) + " " + name + ": " + std::strerror(errno) + "\n";
    if (write(2, line.data(), line.size()) < 0) _exit(127);
    _exit(127);
}

void move_fd(int from, int to) {
    if (from == to) return;
    if (dup2(from, to) < 0) child_fails("cannot move a descriptor to", std::to_string(to));
    close(from);
}

int open_or_fail(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) child_fails("cannot open", path);
    return fd;
}

// The words that start a program of the build's architecture, before its
// path: in a cross build the emulator (qemu-user) that ctest puts before the
// test programs too; none in a native build.
std::vector<std::string> launcher() { return {VOK_LAUNCHER}; }

struct Wiring {
    std::string stdin_path;   // StdinFrom::bytes and file
    int stdin_pipe = -1;      // StdinFrom::pipe: the read end
    int writer_end = -1;      // and the write end, which vok must not hold
    std::string stdout_path;  // StdoutTo::capture, file and dev_full
    int stdout_pipe = -1;     // StdoutTo::quitting_reader: the write end
    int reader_end = -1;
    std::string err_path;
};

[[noreturn]] void become_vok(const RunRequest& request, const Wiring& w, const std::string& binary) {
    // Its own process group, so that the deadline can end it with all it started.
    setpgid(0, 0);
    // The signals vok acts on, at their defaults and not blocked, as a shell
    // with job control starts a command: run from a background job or under
    // nohup, the tests would pass on SIGINT, SIGQUIT or SIGHUP ignored, and
    // vok keeps a signal it was started with ignored.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        signal(sig, SIG_DFL);
        sigaddset(&defaults, sig);
    }
    sigprocmask(SIG_UNBLOCK, &defaults, nullptr);
    for (const int sig : request.ignored_signals) signal(sig, SIG_IGN);
    signal(SIGXFSZ, request.max_file_size >= 0 && !request.file_size_signal ? SIG_IGN : SIG_DFL);

    move_fd(open_or_fail(w.err_path, O_WRONLY | O_TRUNC), 2);
    if (w.writer_end >= 0) close(w.writer_end);
    if (w.reader_end >= 0) close(w.reader_end);
    if (request.stdin_from == StdinFrom::closed) {
        close(0);
    } else {
        move_fd(w.stdin_pipe >= 0 ? w.stdin_pipe : open_or_fail(w.stdin_path, O_RDONLY), 0);
    }
    if (request.stdout_to == StdoutTo::closed) {
        close(1);
    } else {
        move_fd(w.stdout_pipe >= 0 ? w.stdout_pipe : open_or_fail(w.stdout_path, O_WRONLY | O_CREAT | O_TRUNC), 1);
    }

    if (request.max_file_size >= 0) {
        const rlimit cap{static_cast<rlim_t>(request.max_file_size), static_cast<rlim_t>(request.max_file_size)};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) child_fails("cannot set the file-size cap", "");
    }
    if (request.as_other_user && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
            child_fails("cannot become uid", std::to_string(nobody));
        }
    }
    if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) child_fails("cannot enter", request.cwd);
    if (request.umask >= 0) umask(static_cast<mode_t>(request.umask));
    for (const std::string& setting : request.environment) putenv(const_cast<char*>(setting.c_str()));

    std::vector<std::string> words = launcher();
    words.push_back(binary);
    words.insert(words.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // A launcher is named as a command on the PATH; vok by its path alone.
    if (words.front() == binary) {
        execv(binary.c_str(), argv.data());
    } else {
        execvp(argv[0], argv.data());
    }
    child_fails("cannot start", words.front());
}

// Runs the writer in a process of its own, in vok's process group.
pid_t start_writer(const RunRequest& request, const Wiring& w, pid_t group) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, group);
        signal(SIGPIPE, SIG_DFL);
        close(w.stdin_pipe);
        if (w.stdout_pipe >= 0) close(w.stdout_pipe);
        if (w.reader_end >= 0) close(w.reader_end);
        request.stdin_writer(w.writer_end);
        _exit(0);
    }
    if (pid > 0) setpgid(pid, group);
    return pid;
}

bool make_pipe(int& read_end, int& write_end) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    read_end = fds[0];
    write_end = fds[1];
    return true;
}

// Waits for pid to end until give_up; false when it is still running then.
bool wait_until(pid_t pid, int& wstatus, Clock::time_point give_up) {
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return true;
        }
        if (Clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Takes one byte from the pipe, as a reader that quits at once.
std::string take_one_byte(int fd, Clock::time_point give_up) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    pollfd p{fd, POLLIN, 0};
    char first = 0;
    if (poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) == 1 && read(fd, &first, 1) == 1) {
        return std::string(1, first);
    }
    return "";
}

// A copy of the binary in a folder with a mode-0755 chain up to the root.
struct OtherUserFolder {
    std::string path;
    OtherUserFolder() {
        // /tmp itself, not TMPDIR: that may be a private folder too.
        char pattern[] = "/tmp/vok-other-user-XXXXXX";
        if (mkdtemp(pattern) == nullptr || chmod(pattern, 0755) != 0) {
            std::perror(pattern);
            std::abort();
        }
        path = pattern;
        std::filesystem::copy_file(VOK_BINARY, path + "/vok");
        std::filesystem::permissions(path + "/vok", std::filesystem::perms(0755));
    }
    ~OtherUserFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& other_user_folder() {
    static const OtherUserFolder folder;
    return folder.path;
}

RunResult run_vok(const RunRequest& request) {
    const bool dropping = request.as_other_user && geteuid() == 0;
    const std::string binary = dropping ? other_user_folder() + "/vok" : VOK_BINARY;
    TempDir io;
    Wiring w;
    w.err_path = io.file("stderr");
    write_file(w.err_path, "");
    switch (request.stdin_from) {
    case StdinFrom::bytes:
        w.stdin_path = io.file("stdin");
        write_file(w.stdin_path, request.stdin_bytes);
        break;
    case StdinFrom::file:
        w.stdin_path = request.stdin_path;
        break;
    case StdinFrom::pipe: {
        if (!request.stdin_writer) {
            ADD_FAILURE() << "a pipe on the standard input needs a stdin_writer";
            return {};
        }
        if (!make_pipe(w.stdin_pipe, w.writer_end)) return {};
        // A wide pipe spares most of the switches between writer and reader.
        fcntl(w.writer_end, F_SETPIPE_SZ, 1 << 20);
        break;
    }
    case StdinFrom::closed:
        break;
    }
    switch (request.stdout_to) {
    case StdoutTo::capture:
        w.stdout_path = io.file("stdout");
        break;
    case StdoutTo::file:
        w.stdout_path = request.stdout_path;
        break;
    case StdoutTo::dev_full:
        w.stdout_path = "/dev/full";
        break;
    case StdoutTo::quitting_reader:
        if (!make_pipe(w.reader_end, w.stdout_pipe)) return {};
        break;
    case StdoutTo::closed:
        break;
    }

    std::fflush(nullptr);
    const Clock::time_point give_up = Clock::now() + request.deadline;
    const pid_t pid = fork();
    if (pid == 0) become_vok(request, w, binary);
    if (pid > 0) setpgid(pid, pid);
    const pid_t writer = pid > 0 && request.stdin_from == StdinFrom::pipe ? start_writer(request, w, pid) : -1;
    for (const int fd : {w.stdin_pipe, w.writer_end, w.stdout_pipe}) {
        if (fd >= 0) close(fd);
    }
    RunResult result;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        if (w.reader_end >= 0) close(w.reader_end);
        return result;
    }
    if (request.while_running) request.while_running(pid);
    if (w.reader_end >= 0) {
        result.out = take_one_byte(w.reader_end, give_up);
        close(w.reader_end);
    }

    int wstatus = 0;
    int writer_status = 0;
    const bool ended = wait_until(pid, wstatus, give_up) && (writer <= 0 || wait_until(writer, writer_status, give_up));
    if (!ended) {
        ADD_FAILURE() << "vok " << testing::PrintToString(request.args) << " still running after "
                      << request.deadline.count() << " s: killed";
        kill(-pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        if (writer > 0) waitpid(writer, &writer_status, 0);
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.writer_finished = writer > 0 && WIFEXITED(writer_status) && WEXITSTATUS(writer_status) == 0;
    if (request.stdout_to == StdoutTo::capture) result.out = read_file(w.stdout_path);
    result.err = read_file(w.err_path);
    return result;
}

RunResult run_vok(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdin_bytes) {
    RunRequest request;
    request.args = args;
    request.cwd = cwd;
    request.stdin_bytes = stdin_bytes;
    return run_vok(request);
}

void check_scenario(const Scenario& s) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    for (const auto& [name, bytes] : s.before) write_file(dir.file(name), bytes);
    const Snapshot before = snapshot(dir.path());
    const RunResult r = run_vok(s.args, dir.path(), s.stdin_bytes);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(dir_files(dir.path()), s.after);
    const Snapshot after = snapshot(dir.path());
    for (const auto& [name, bytes] : s.before) {
        const auto found = after.find(name);
        EXPECT_EQ(found == after.end() ? "<gone>" : found->second, before.at(name)) << name;
    }
}

}  // namespace vok_test
