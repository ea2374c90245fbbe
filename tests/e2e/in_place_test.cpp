// --in-place end to end: each file cleaned where it is, keeping its owner,
// group, mode and extended attributes, or left byte for byte as it was,
// with no new file behind, whatever fails or ends the run. Each table runs as
// the test's own user and, under root, as uid 65534 too.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

extern char** environ;

namespace {

constexpr uid_t nobody = 65534;

// Who runs vok: the test's own user, or uid 65534 when the test is root.
struct Runner {
    const char* name;
    bool as_other_user;
    uid_t uid() const { return as_other_user && geteuid() == 0 ? nobody : geteuid(); }
    gid_t gid() const { return as_other_user && geteuid() == 0 ? nobody : getegid(); }
    bool is_root() const { return uid() == 0; }
};

std::vector<Runner> runners() {
    std::vector<Runner> list = {{"as the test's user", false}};
    if (geteuid() == 0) list.push_back({"as uid 65534", true});
    return list;
}

// A folder the runner may write in.
struct Folder {
    TempDir dir;
    explicit Folder(const Runner& runner) : dir(other_user_folder()) {
        EXPECT_EQ(chown(dir.path().c_str(), runner.uid(), runner.gid()), 0);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    const std::string& path() const { return dir.path(); }
};

// Runs a tool of the system (setfacl, setfattr) and fails the test when it fails.
void run_tool(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << words[0] << " is missing";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << words[0] << " failed";
}

// Every extended attribute of a file, ACLs included, as "name=value" lines.
std::string attributes_of(const std::string& path) {
    std::string list(4096, '\0');
    const ssize_t n = llistxattr(path.c_str(), list.data(), list.size());
    if (n < 0) return "<no list>";
    list.resize(static_cast<std::size_t>(n));
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size(); at += std::strlen(list.c_str() + at) + 1) names.push_back(list.c_str() + at);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        std::string value(4096, '\0');
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
        text += name + "=" + value + "\n";
    }
    return text;
}

// What a file is: the same inode, times and all, or only the same owner,
// group, mode and attributes.
struct Facts {
    bool exists = false;
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // type and all 12 permission bits
    timespec mtime{}, ctime{};
    std::string content;
    std::string attributes;
};

Facts facts_of(const std::string& path) {
    Facts f;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.inode = st.st_ino;
    f.links = st.st_nlink;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    f.mode = st.st_mode;
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    if (S_ISREG(st.st_mode)) f.content = try_read_file(path).value_or("<unreadable>");
    f.attributes = attributes_of(path);
    return f;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void expect_untouched(const Facts& before, const Facts& after, const std::string& what) {
    EXPECT_TRUE(after.exists) << what;
    EXPECT_EQ(after.inode, before.inode) << what;
    EXPECT_EQ(after.links, before.links) << what;
    EXPECT_EQ(after.uid, before.uid) << what;
    EXPECT_EQ(after.gid, before.gid) << what;
    EXPECT_EQ(after.mode, before.mode) << what;
    EXPECT_TRUE(same_time(after.mtime, before.mtime)) << what << ": modification time changed";
    EXPECT_TRUE(same_time(after.ctime, before.ctime)) << what << ": change time changed";
    // Not EXPECT_EQ: gtest's line diff of two large texts takes gigabytes.
    EXPECT_TRUE(after.content == before.content)
        << what << ": its content changed (" << before.content.size() << " bytes before, " << after.content.size()
        << " after)";
    EXPECT_EQ(after.attributes, before.attributes) << what;
}

// A replaced file: new inode and content, everything else kept.
void expect_replaced(const Facts& before, const Facts& after, const std::string& content) {
    EXPECT_TRUE(after.exists);
    EXPECT_NE(after.inode, before.inode);
    EXPECT_EQ(after.links, 1u);
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode << " for " << before.mode;
    EXPECT_EQ(after.content, content);
    EXPECT_EQ(after.attributes, before.attributes);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run_in(const Runner& runner, const std::string& cwd, const std::vector<std::string>& args) {
    RunRequest request;
    request.args = args;
    request.cwd = cwd;
    request.as_other_user = runner.as_other_user;
    return run_vok(request);
}

// A control code to cut, a CR/LF and an LF.
const std::string dirty = "one\x01 two\r\nthree\n";
const std::string cleaned = "one two\r\nthree\n";
const std::string dirty_report =
    "file.txt           16 bytes,      1 CR/LF,      0 CR,      1 LF\n"
    "file.txt           15 bytes,      1 CR/LF,      0 CR,      1 LF\n"
    "\n1 specified character deleted in 'file.txt'\n";

// Whose file it is, as seen from the runner.
enum class Owner { runner, other };

struct KeepCase {
    const char* name;
    Owner owner;
    mode_t mode;
    std::vector<std::vector<std::string>> tools;  // run on the file as root, the path last
    bool needs_root_to_replace;                   // another user's file: only root can keep its owner
};

// Owner, group, mode (setuid and setgid too), ACLs and extended attributes
// stay; where the owner cannot be kept, the file is left as it was.
TEST(InPlace, KeepsOwnerGroupModeAndAttributesOrLeavesTheFile) {
    // name, owner, mode, tools that give the file more, whether only root can replace it
    const std::vector<KeepCase> cases = {
        {"a 0644 file", Owner::runner, 0644, {}, false},
        {"a private file", Owner::runner, 0600, {}, false},
        {"a setuid program", Owner::runner, 04755, {}, false},
        {"a setgid program", Owner::runner, 02755, {}, false},
        {"an ACL that grants a user rw", Owner::runner, 0640, {{"setfacl", "-m", "u:12345:rw"}}, false},
        {"an extended attribute", Owner::runner, 0644, {{"setfattr", "-n", "user.x", "-v", "kept"}}, false},
        {"another user's private file", Owner::other, 0604, {}, true},
        {"another user's setuid program", Owner::other, 04755, {}, true},
        {"another user's file with an ACL", Owner::other, 0644, {{"setfacl", "-m", "u:12345:rw"}}, true},
    };
    for (const Runner& runner : runners()) {
        for (const KeepCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + runner.name);
            if (c.owner == Owner::other && geteuid() != 0) continue;  // only root can make another user's file
            Folder folder(runner);
            const std::string path = folder.file("file.txt");
            write_file(path, dirty);
            const uid_t other = runner.is_root() ? nobody : 0;
            const uid_t owner = c.owner == Owner::runner ? runner.uid() : other;
            const gid_t group = c.owner == Owner::runner ? runner.gid() : static_cast<gid_t>(other);
            ASSERT_EQ(lchown(path.c_str(), owner, group), 0);
            set_mode(path, c.mode);  // after the chown, which clears setuid and setgid
            for (std::vector<std::string> tool : c.tools) {
                tool.push_back(path);
                ASSERT_NO_FATAL_FAILURE(run_tool(tool));
            }
            const Facts before = facts_of(path);
            const RunResult r = run_in(runner, folder.path(), {"/_", "--in-place", "file.txt"});
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1);
            if (c.needs_root_to_replace && !runner.is_root()) {
                EXPECT_EQ(r.err, "file.txt : left as it was, its owner or group cannot be kept\n");
                expect_untouched(before, facts_of(path), "file.txt");
            } else {
                EXPECT_EQ(r.err, dirty_report);
                expect_replaced(before, facts_of(path), cleaned);
            }
            EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"file.txt"});
        }
    }
}

// Nothing a name reaches but a regular file with one link is cleaned; the
// others get a line and are neither followed, split, opened nor changed.
TEST(InPlace, RefusesLinksHardLinksFoldersAndDevicesUntouched) {
    struct Case {
        std::vector<std::string> names;  // after /_ --in-place
        std::string err;
    };
    // names, the whole stderr
    const std::vector<Case> cases = {
        {{"link"}, "link : left as it was, it is a symbolic link\n"},
        {{"dangling"}, "dangling : left as it was, it is a symbolic link\n"},
        {{"hard.txt"}, "hard.txt : left as it was, it has more than one hard link\n"},
        {{"sub"}, "sub : left as it was, it is no regular file\n"},
        {{"sub/"}, "sub/ : left as it was, it is no regular file\n"},
        {{"fifo"}, "fifo : left as it was, it is no regular file\n"},
        {{"--", "/dev/null"}, "/dev/null : left as it was, it is no regular file\n"},
        {{"missing.txt"}, "missing.txt : cannot be opened for input\n"},
        {{"target.txt/"}, "target.txt/ : cannot be opened for input\n"},
    };
    const Facts device_before = facts_of("/dev/null");
    for (const Runner& runner : runners()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.names.back() + ", " + runner.name);
            Folder folder(runner);
            write_file(folder.file("target.txt"), dirty);
            make_symlink("target.txt", folder.file("link"));
            make_symlink("nowhere", folder.file("dangling"));
            write_file(folder.file("hard.txt"), dirty);
            ASSERT_EQ(link(folder.file("hard.txt").c_str(), folder.file("hard-2.txt").c_str()), 0);
            ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
            ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0666), 0);
            for (const std::string& name : entries(folder.path())) {
                ASSERT_EQ(lchown(folder.file(name).c_str(), runner.uid(), runner.gid()), 0);
            }
            const Snapshot before = snapshot(folder.path());
            std::vector<std::string> args = {"/_", "--in-place"};
            args.insert(args.end(), c.names.begin(), c.names.end());
            const RunResult r = run_in(runner, folder.path(), args);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(snapshot(folder.path()), before);
            EXPECT_EQ(facts_of(folder.file("hard.txt")).inode, facts_of(folder.file("hard-2.txt")).inode);
        }
    }
    expect_untouched(device_before, facts_of("/dev/null"), "/dev/null");
}

// The read-fault library where the runner can load it.
std::string read_fault_library(const Runner& runner) {
    if (!runner.as_other_user || geteuid() != 0) return VOK_READ_FAULT;
    const std::string copy = other_user_folder() + "/read_fault.so";
    std::filesystem::copy_file(VOK_READ_FAULT, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
}

// vok with the read-fault library: every read of a regular file fails once
// that many bytes of it have been read. A sanitized vok accepts a library
// loaded before its runtime only when told so.
std::vector<std::string> read_fault_after(const Runner& runner, long bytes) {
    return {"LD_PRELOAD=" + read_fault_library(runner), "VOK_READ_FAULT_AFTER=" + std::to_string(bytes),
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

std::string text_of(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + "\x01\r\n";
    return text.substr(0, size);
}

// A write the disk refuses, a read error and a folder where no file can be
// made each leave the file byte for byte as it was, and no new file.
TEST(InPlace, AFailureLeavesTheFileAsItWasAndNoNewFile) {
    const char* const failed = "file.txt : left as it was, its cleaning failed\n";
    struct Case {
        const char* name;
        std::size_t size;
        long max_file_size;       // -1 for none
        long read_fault_after;    // -1 for none
        bool read_only_folder;
        std::string err;
    };
    // name, file size, file-size cap, read fault, read-only folder, the whole stderr
    const std::vector<Case> cases = {
        {"a full disk past a buffer", 100000, 20000, -1, false, std::string("write error happend\n") + failed},
        {"a full disk at the last buffer", 5000, 1000, -1, false, std::string("fail to close output stream\n") + failed},
        {"a read error after three buffers", 100000, -1, 3 * 16384, false, std::string("read error happened\n") + failed},
        {"a read error at once", 100000, -1, 0, false, std::string("read error happened\n") + failed},
        {"a folder where no file can be made", 100, -1, -1, true,
         "file.txt : left as it was, no new file can be made beside it\n"},
    };
    for (const Runner& runner : runners()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + runner.name);
            if (c.read_only_folder && runner.is_root()) continue;  // root writes in any folder
            Folder folder(runner);
            write_file(folder.file("file.txt"), text_of(c.size));
            ASSERT_EQ(lchown(folder.file("file.txt").c_str(), runner.uid(), runner.gid()), 0);
            if (c.read_only_folder) set_mode(folder.path(), 0555);
            const Facts before = facts_of(folder.file("file.txt"));
            RunRequest request;
            request.args = {"/_", "--in-place", "file.txt"};
            request.cwd = folder.path();
            request.as_other_user = runner.as_other_user;
            request.max_file_size = c.max_file_size;
            if (c.read_fault_after >= 0) request.environment = read_fault_after(runner, c.read_fault_after);
            const RunResult r = run_vok(request);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            expect_untouched(before, facts_of(folder.file("file.txt")), "file.txt");
            EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"file.txt"});
        }
    }
}

// The new file of name, once it holds at least `bytes`, or "" when it never
// did before vok ended or the time ran out.
std::string wait_for_new_file(const std::string& dir, const std::string& name, off_t bytes) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string prefix = "." + name + ".vok-";
    while (std::chrono::steady_clock::now() < give_up) {
        for (const std::string& entry : entries(dir)) {
            struct stat st;
            if (entry.compare(0, prefix.size(), prefix) == 0 && lstat((dir + "/" + entry).c_str(), &st) == 0 &&
                st.st_size >= bytes) {
                return entry;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return "";
}

// Stops vok once its new file is there, so that a signal sent next comes in
// the middle of the file on a busy machine too; false when vok ended first or
// the file was no longer there by the time vok stopped.
bool stopped_mid_file(pid_t vok, const std::string& new_file) {
    if (kill(vok, SIGSTOP) != 0) return false;
    siginfo_t info{};
    // WNOWAIT: the end, if it came first, stays for run_vok to collect.
    if (waitid(P_PID, static_cast<id_t>(vok), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return false;
    struct stat st;
    return info.si_code == CLD_STOPPED && lstat(new_file.c_str(), &st) == 0;
}

// A watcher for RunRequest::while_running: once the new file of `name` in dir
// holds 1 MiB, vok is stopped there and sent sig; `interrupted` says whether
// it was.
std::function<void(pid_t)> signal_mid_file(const std::string& dir, const std::string& name, int sig,
                                           bool& interrupted) {
    return [dir, name, sig, &interrupted](pid_t vok) {
        const std::string seen = wait_for_new_file(dir, name, 1 << 20);
        interrupted = seen != "" && stopped_mid_file(vok, dir + "/" + seen);
        if (interrupted) kill(vok, sig);
        kill(vok, SIGCONT);
    };
}

// A signal in the middle of a large file: vok removes the new file and dies
// of the signal; the file stays as it was, and one cleaned before it stays
// cleaned. A run that ends before vok could be stopped in the middle of the
// file shows nothing, and is tried again.
TEST(InPlace, ASignalMidFileLeavesItAsItWasAndNoNewFile) {
    const std::string big = text_of(128u << 20);
    constexpr int tries = 5;
    for (const Runner& runner : runners()) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", " + runner.name);
            bool interrupted = false;
            for (int attempt = 0; attempt < tries && !interrupted; ++attempt) {
                Folder folder(runner);
                write_file(folder.file("big.txt"), big);
                write_file(folder.file("file.txt"), dirty);
                for (const char* name : {"big.txt", "file.txt"}) {
                    ASSERT_EQ(lchown(folder.file(name).c_str(), runner.uid(), runner.gid()), 0);
                }
                const Facts before = facts_of(folder.file("big.txt"));
                RunRequest request;
                request.args = {"/_q", "--in-place", "file.txt", "big.txt"};
                request.cwd = folder.path();
                request.as_other_user = runner.as_other_user;
                request.while_running = signal_mid_file(folder.path(), "big.txt", sig, interrupted);
                const RunResult r = run_vok(request);
                if (!interrupted) continue;
                EXPECT_EQ(r.signal, sig);
                EXPECT_EQ(r.err, "");
                expect_untouched(before, facts_of(folder.file("big.txt")), "big.txt");
                EXPECT_EQ(read_file(folder.file("file.txt")), cleaned);
                EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"big.txt", "file.txt"}));
            }
            EXPECT_TRUE(interrupted) << "vok was never stopped in the middle of big.txt in " << tries << " tries";
        }
    }
}

// A signal vok was started with ignored, as under nohup, stays ignored: the
// file is cleaned as if none had come.
TEST(InPlace, ASignalStartedIgnoredLeavesTheCleaningToFinish) {
    const std::string big = text_of(128u << 20);
    std::string big_cleaned = big;
    big_cleaned.erase(std::remove(big_cleaned.begin(), big_cleaned.end(), '\x01'), big_cleaned.end());
    Folder folder(runners().front());
    write_file(folder.file("big.txt"), big);
    bool interrupted = false;
    RunRequest request;
    request.args = {"/_q", "--in-place", "big.txt"};
    request.cwd = folder.path();
    request.ignored_signals = {SIGHUP};
    request.while_running = signal_mid_file(folder.path(), "big.txt", SIGHUP, interrupted);
    const RunResult r = run_vok(request);
    ASSERT_TRUE(interrupted) << "vok was not stopped in the middle of big.txt";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(folder.file("big.txt")) == big_cleaned) << "big.txt is not the cleaned text";
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"big.txt"});
}

// A signal that ends the cleaning of a file (here SIGXFSZ at the file-size
// limit) ends vok by it too, once the new file is removed; later files are
// not begun.
TEST(InPlace, ASignalThatEndsTheCleaningEndsVokByItToo) {
    for (const Runner& runner : runners()) {
        SCOPED_TRACE(runner.name);
        Folder folder(runner);
        write_file(folder.file("big.txt"), text_of(100000));
        write_file(folder.file("file.txt"), dirty);
        for (const char* name : {"big.txt", "file.txt"}) {
            ASSERT_EQ(lchown(folder.file(name).c_str(), runner.uid(), runner.gid()), 0);
        }
        const Facts big_before = facts_of(folder.file("big.txt"));
        const Facts file_before = facts_of(folder.file("file.txt"));
        RunRequest request;
        request.args = {"/_", "--in-place", "big.txt", "file.txt"};
        request.cwd = folder.path();
        request.as_other_user = runner.as_other_user;
        request.max_file_size = 20000;
        request.file_size_signal = true;
        const RunResult r = run_vok(request);
        EXPECT_EQ(r.signal, SIGXFSZ);
        EXPECT_EQ(r.err, "");
        expect_untouched(big_before, facts_of(folder.file("big.txt")), "big.txt");
        expect_untouched(file_before, facts_of(folder.file("file.txt")), "file.txt");
        EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"big.txt", "file.txt"}));
    }
}

// Names that an earlier way of cleaning in place wrote through, and names
// like the new file's own, are never touched, links or not.
TEST(InPlace, AnExistingFileWithANameLikeTheNewFilesIsUntouched) {
    for (const Runner& runner : runners()) {
        SCOPED_TRACE(runner.name);
        Folder folder(runner);
        write_file(folder.file("file.txt"), dirty);
        write_file(folder.file("precious.txt"), "precious\n");
        make_symlink("precious.txt", folder.file("file.txt.vok-new"));
        make_symlink("precious.txt", folder.file(".file.txt.vok-new"));
        write_file(folder.file(".file.txt.vok-AAAAAA"), "an old new file\n");
        for (const std::string& name : entries(folder.path())) {
            ASSERT_EQ(lchown(folder.file(name).c_str(), runner.uid(), runner.gid()), 0);
        }
        Snapshot before = snapshot(folder.path());
        const RunResult r = run_in(runner, folder.path(), {"/_", "--in-place", "file.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, dirty_report);
        EXPECT_EQ(read_file(folder.file("file.txt")), cleaned);
        Snapshot after = snapshot(folder.path());
        for (Snapshot* s : {&before, &after}) {
            s->erase("file.txt");
            s->erase(".");
        }
        EXPECT_EQ(after, before);
    }
}

// A file in which nothing is cut or converted keeps its inode, times and
// links; one with a conversion and no cut is replaced, with status 0.
TEST(InPlace, AFileWithNothingToChangeKeepsItsInodeAndTimes) {
    struct Case {
        std::string letters;
        std::string content;
        bool replaced;
        std::string after;
        int status;
    };
    // option word, content, replaced, content after, status
    const std::vector<Case> cases = {
        {"/_", "plain text\r\n", false, "plain text\r\n", 0},
        {"/_d", "lf only\n", false, "lf only\n", 0},
        {"/_l", "crlf\r\n", false, "crlf\r\n", 0},
        {"/we", "caf\xc3\xa9\n", false, "caf\xc3\xa9\n", 0},
        {"/_", "", false, "", 0},
        {"/l", "lf\n", true, "lf\r\n", 0},
        {"/d", "crlf\r\n", true, "crlf\n", 0},
        {"/e", "\x1b[1mbold\n", true, "bold\n", 1},
    };
    for (const Runner& runner : runners()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.letters + " " + testing::PrintToString(c.content) + ", " + runner.name);
            Folder folder(runner);
            write_file(folder.file("file.txt"), c.content);
            ASSERT_EQ(lchown(folder.file("file.txt").c_str(), runner.uid(), runner.gid()), 0);
            const timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, folder.file("file.txt").c_str(), old_time, 0), 0);
            const Facts before = facts_of(folder.file("file.txt"));
            const RunResult r = run_in(runner, folder.path(), {c.letters + "q", "--in-place", "file.txt"});
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, "");
            const Facts after = facts_of(folder.file("file.txt"));
            if (c.replaced) {
                expect_replaced(before, after, c.after);
            } else {
                expect_untouched(before, after, "file.txt");
            }
            EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"file.txt"});
        }
    }
}

// Every file gets its own report, in turn; a file that fails gets its line
// and the others are cleaned all the same; the status tells of both.
TEST(InPlace, ManyFilesEachReportedAndOneFailingStopsNoOther) {
    for (const Runner& runner : runners()) {
        SCOPED_TRACE(runner.name);
        Folder folder(runner);
        const std::string big = text_of(100000);
        write_file(folder.file("a.txt"), "a\x01\n");
        write_file(folder.file("big.txt"), big);
        write_file(folder.file("c.txt"), "c\x02\x03\n");
        write_file(folder.file("clean.txt"), "clean\n");
        write_file(folder.file("a-name-of-20-chars.x"), "long\x7f\n");
        ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
        for (const std::string& name : entries(folder.path())) {
            ASSERT_EQ(lchown(folder.file(name).c_str(), runner.uid(), runner.gid()), 0);
        }
        const Facts big_before = facts_of(folder.file("big.txt"));
        RunRequest request;
        // the small files are read whole before the fault; big.txt is not
        request.args = {"a.txt", "big.txt", "--in-place", "sub", "missing.txt", "/_", "c.txt", "clean.txt",
                        "a-name-of-20-chars.x"};
        request.cwd = folder.path();
        request.as_other_user = runner.as_other_user;
        request.environment = read_fault_after(runner, 1000);
        const RunResult r = run_vok(request);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "a.txt               3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "a.txt               2 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "\n1 specified character deleted in 'a.txt'\n"
                  "read error happened\n"
                  "big.txt : left as it was, its cleaning failed\n"
                  "sub : left as it was, it is no regular file\n"
                  "missing.txt : cannot be opened for input\n"
                  "c.txt               4 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "c.txt               2 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "\n2 specified characters deleted in 'c.txt'\n"
                  "clean.txt           6 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "clean.txt           6 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "\n0 specified character deleted in 'clean.txt'\n"
                  "a-name-of-20-chars.x\n"
                  "                    6 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "a-name-of-20-chars.x\n"
                  "                    5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
                  "\n1 specified character deleted in 'a-name-of-20-chars.x'\n");
        EXPECT_EQ(read_file(folder.file("a.txt")), "a\n");
        EXPECT_EQ(read_file(folder.file("c.txt")), "c\n");
        EXPECT_EQ(read_file(folder.file("clean.txt")), "clean\n");
        EXPECT_EQ(read_file(folder.file("a-name-of-20-chars.x")), "long\n");
        expect_untouched(big_before, facts_of(folder.file("big.txt")), "big.txt");
        EXPECT_EQ(entries(folder.path()),
                  (std::vector<std::string>{"a-name-of-20-chars.x", "a.txt", "big.txt", "c.txt", "clean.txt", "sub"}));
    }
}

// The letters work as for a named output: @ lines come before each file's
// report, n gives each file's count, a clean file alone exits 0.
TEST(InPlace, TheLettersActOnEachFileAsOnANamedOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // words, the whole stderr, status
    const std::vector<Case> cases = {
        {{"--in-place", "/_n", "file.txt", "other.txt"}, "1\n0\n", 1},
        {{"--in-place", "/_n", "other.txt"}, "0\n", 0},
        {{"--in-place", "/_@q", "file.txt", "other.txt"}, "1 : 01h at 1 th line; 3 (3) th character\n", 1},
        {{"/_@", "--in-place", "file.txt"}, "1 : 01h at 1 th line; 3 (3) th character\n\n" + dirty_report, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir.file("file.txt"), dirty);
        write_file(dir.file("other.txt"), "other\n");
        const RunResult r = run_vok(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
