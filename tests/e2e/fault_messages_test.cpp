// Every fatal message from outside the program: exact text, status 1, and not
// a byte of any file lost or changed. Plus the smallest inputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_support.hpp"
#include "run_vok.hpp"

using vok_fault::Snapshot;
using vok_test::RunResult;
using vok_test::RunSpec;
using vok_test::TempDir;
using vok_test::write_file;

namespace {

// Fills a folder with every kind of name an output may collide with, all
// reachable by the unprivileged user: files, a folder, links, unreadable and
// read-only entries.
void fill_fault_folder(const TempDir& dir) {
    vok_fault::set_mode(dir.path(), 0755);
    write_file(dir.file("in.txt"), "line one\r\nline\x1b two\n\x7f end");
    write_file(dir.file("old.txt"), "precious\n");
    write_file(dir.file("empty.txt"), "");
    write_file(dir.file("locked"), "locked bytes\n");
    vok_fault::set_mode(dir.file("locked"), 0000);
    write_file(dir.file("secret"), "secret bytes\n");
    vok_fault::set_mode(dir.file("secret"), 0000);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    write_file(dir.file("sub/keep.txt"), "kept\n");
    ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0555), 0);
    vok_fault::make_symlink("target.txt", dir.file("dangling"));
    vok_fault::make_symlink("old.txt", dir.file("link"));
    // An old time, so that any rewrite shows in the modification time too.
    const timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("old.txt").c_str(), old_time, AT_SYMLINK_NOFOLLOW), 0);
}

struct FatalCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
    bool as_other_user = false;  // for permissions that root would override
    const char* stdin_entry = "";  // an entry of the folder to use as the standard input
    bool stdin_closed = false;
};

const FatalCase fatal_cases[] = {
    {"undefined letter", {"/qz", "in.txt", "out.txt"}, "undefined option : z\n"},
    {"upper-case letter", {"/X1b", "in.txt", "out.txt"}, "undefined option : X1b\n"},
    {"code above FF", {"-x100", "in.txt", "out.txt"}, "undefined option : x100\n"},
    {"negative code", {"/q0-1", "in.txt", "out.txt"}, "undefined option : 0-1\n"},
    {"long run of digits", {"/x123456789abcdef0123456789", "in.txt", "out.txt"},
     "undefined option : x123456789abcdef0123456789\n"},
    {"undefined letter after the names", {"in.txt", "out.txt", "/k"}, "undefined option : k\n"},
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
    {"input is a folder", {"sub"}, "read error happened\n"},
    {"standard input is a folder", {"/i"}, "read error happened\n", false, "sub"},
    {"standard input is a folder, output to stdout", {"/io"}, "read error happened\n", false, "sub"},
    {"standard input closed", {"/i"}, "read error happened\n", false, "", true},
};

TEST(FatalMessage, LeavesEveryFileAsItWas) {
    for (const FatalCase& c : fatal_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(fill_fault_folder(dir));
        const Snapshot before = vok_fault::snapshot(dir.path());
        RunSpec request;
        request.args = c.args;
        request.cwd = dir.path();
        request.stdin_bytes = "from stdin\n";
        if (*c.stdin_entry != '\0') request.stdin_path = dir.file(c.stdin_entry);
        vok_fault::Limits limits;
        limits.as_other_user = c.as_other_user;
        limits.stdin_closed = c.stdin_closed;
        const RunResult r = vok_fault::run_vok_limited(request, limits);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(vok_fault::snapshot(dir.path()), before);
    }
}

// A folder as input is opened, so the output is created before the first
// read fails; it stays, empty, and nothing else changes.
TEST(FatalMessage, FolderAsInputLeavesTheEmptyOutput) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(fill_fault_folder(dir));
    Snapshot before = vok_fault::snapshot(dir.path());
    const RunResult r = vok_test::run_vok({"sub", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "read error happened\n");
    Snapshot after = vok_fault::snapshot(dir.path());
    EXPECT_EQ(vok_fault::content_of(dir.file("out.txt")), "");
    for (Snapshot* s : {&before, &after}) {
        s->erase(".");
        s->erase("out.txt");
    }
    EXPECT_EQ(after, before);
}

TEST(EmptyInput, CountsZeros) {
    TempDir dir;
    write_file(dir.file("empty.txt"), "");
    RunResult r = vok_test::run_vok({"empty.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "empty.txt           0 bytes,      0 CR/LF,      0 CR,      0 LF\n");

    r = vok_test::run_vok({"/x41", "empty.txt", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "empty.txt           0 bytes,      0 CR/LF,      0 CR,      0 LF\n"
              "out.txt             0 bytes,      0 CR/LF,      0 CR,      0 LF\n"
              "\n0 specified character deleted in 'empty.txt'\n");
    EXPECT_TRUE(vok_test::file_exists(dir.file("out.txt")));
    EXPECT_EQ(vok_fault::content_of(dir.file("out.txt")), "");

    r = vok_test::run_vok({"/io"}, dir.path(), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

// A lone byte has no look-ahead partner: it goes through the byte step alone.
TEST(OneByteInput, GoesThroughTheByteStep) {
    struct Case {
        const char* name;
        std::string byte;
        std::vector<std::string> options;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"kept", "A", {}, "A", 0},
        {"cut by code", "A", {"/x41"}, "", 1},
        {"CR converted", "\r", {"/r"}, "\r\n", 0},
        {"LF converted", "\n", {"/l"}, "\r\n", 0},
        {"ESC kept by the control table", "\x1b", {"/_"}, "\x1b", 0},
        {"FF cut by the control table", "\xff", {"/_"}, "", 1},
        {"a lone lead byte cut by the Shift JIS mask", "\x82", {"/s"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("one"), c.byte);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"/q", "one", "out"});
        const RunResult r = vok_test::run_vok(args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(vok_fault::content_of(dir.file("out")), c.out);
        EXPECT_EQ(vok_fault::content_of(dir.file("one")), c.byte);
    }
}

}  // namespace
