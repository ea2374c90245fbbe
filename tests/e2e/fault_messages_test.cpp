// Every fatal message from outside the program: exact text, status 1, and not
// a byte of any file lost or changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

// Fills a folder with every kind of name an output may collide with, all
// reachable by the unprivileged user: files, a folder, links, unreadable and
// read-only entries.
void fill_fault_folder(const TempDir& dir) {
    set_mode(dir.path(), 0755);
    write_file(dir.file("in.txt"), "line one\r\nline\x1b two\n\x7f end");
    write_file(dir.file("old.txt"), "precious\n");
    write_file(dir.file("empty.txt"), "");
    write_file(dir.file("locked"), "locked bytes\n");
    set_mode(dir.file("locked"), 0000);
    write_file(dir.file("secret"), "secret bytes\n");
    set_mode(dir.file("secret"), 0000);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    write_file(dir.file("sub/keep.txt"), "kept\n");
    ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0555), 0);
    make_symlink("target.txt", dir.file("dangling"));
    make_symlink("old.txt", dir.file("link"));
    // An old time, so that any rewrite shows in the modification time too.
    const timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("old.txt").c_str(), old_time, AT_SYMLINK_NOFOLLOW), 0);
}

struct FatalCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
    bool as_other_user = false;    // for permissions that root would override
    const char* stdin_entry = "";  // an entry of the folder to use as the standard input
    bool stdin_closed = false;
};

// name, words, the whole stderr, [as uid 65534], [stdin from this entry], [stdin closed]
const FatalCase fatal_cases[] = {
    {"undefined letter", {"/qz", "in.txt", "out.txt"}, "undefined option : z\n"},
    {"upper-case letter", {"/X1b", "in.txt", "out.txt"}, "undefined option : X1b\n"},
    {"code above FF", {"-x100", "in.txt", "out.txt"}, "undefined option : x100\n"},
    {"negative code", {"/q0-1", "in.txt", "out.txt"}, "undefined option : 0-1\n"},
    {"long run of digits", {"/x123456789abcdef0123456789", "in.txt", "out.txt"},
     "undefined option : x123456789abcdef0123456789\n"},
    {"undefined letter after the names", {"in.txt", "out.txt", "/k"}, "undefined option : k\n"},
    // a path that names nothing: a second line says how to give a file name
    {"a missing absolute path as the output", {"/_", "in.txt", "/nosuch/path"},
     "undefined option : ch/path\na word that begins with / or - holds options; put -- before a file name\n"},
    {"missing input", {"missing.txt", "out.txt"}, "missing.txt : cannot be opened for input\n"},
    {"missing input before an existing output", {"missing.txt", "old.txt"},
     "missing.txt : cannot be opened for input\n"},
    {"unreadable input", {"secret", "out.txt"}, "secret : cannot be opened for input\n", true},
    {"output is a file", {"in.txt", "old.txt"}, "old.txt : already exists\n"},
    {"output is the input", {"in.txt", "in.txt"}, "in.txt : already exists\n"},
    {"output is a folder", {"in.txt", "sub"}, "sub : already exists\n"},
    {"output is a dangling link", {"in.txt", "dangling"}, "dangling : already exists\n"},
    {"output is a link to a file", {"in.txt", "link"}, "link : already exists\n"},
    {"output is a file only root may write", {"in.txt", "locked"}, "locked : already exists\n"},
    {"output is an unreadable file", {"in.txt", "locked"}, "locked : already exists\n", true},
    {"output after i is a file", {"/i", "old.txt"}, "old.txt : already exists\n"},
    {"output in a missing folder", {"in.txt", "nodir/out.txt"}, "nodir/out.txt : cannot be opened for output\n"},
    {"output below a file", {"in.txt", "old.txt/out.txt"}, "old.txt/out.txt : cannot be opened for output\n"},
    {"output in a read-only folder", {"in.txt", "ro/out.txt"}, "ro/out.txt : cannot be opened for output\n",
     true},
    // a folder opens but cannot be read: it is refused before the output is created
    {"input is a folder", {"sub"}, "sub : cannot be opened for input\n"},
    {"input is a folder, with an output", {"/_", "sub", "out.txt"}, "sub : cannot be opened for input\n"},
    {"input is a folder, before an existing output", {"sub", "old.txt"}, "sub : cannot be opened for input\n"},
    {"input is a folder named by a longer path", {"sub/..", "out.txt"}, "sub/.. : cannot be opened for input\n"},
    {"standard input is a folder", {"/i"}, "read error happened\n", false, "sub"},
    {"standard input is a folder, output to stdout", {"/io"}, "read error happened\n", false, "sub"},
    {"standard input closed", {"/i"}, "read error happened\n", false, "", true},
};

TEST(FatalMessage, LeavesEveryFileAsItWas) {
    for (const FatalCase& c : fatal_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir(other_user_folder());
        ASSERT_NO_FATAL_FAILURE(fill_fault_folder(dir));
        const Snapshot before = snapshot(dir.path());
        RunRequest request;
        request.args = c.args;
        request.cwd = dir.path();
        request.as_other_user = c.as_other_user;
        request.stdin_bytes = "from stdin\n";
        if (*c.stdin_entry != '\0') {
            request.stdin_from = StdinFrom::file;
            request.stdin_path = dir.file(c.stdin_entry);
        }
        if (c.stdin_closed) request.stdin_from = StdinFrom::closed;
        const RunResult r = run_vok(request);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

}  // namespace
