// The command line end to end: when the usage text appears, and which word
// becomes the input and which the output.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "run_vok.hpp"
#include "usage_text.hpp"

using namespace vok_test;

namespace {

std::string joined_words(const std::vector<std::string>& words) {
    std::string text = "vok";
    for (const std::string& w : words) text += " " + w;
    return text;
}

}  // namespace

TEST(UsageText, HasTwentyThreeLinesWithLiteralBackslashes) {
    // Guards the expected text itself, so a slip in it cannot pass for the program's.
    EXPECT_EQ(std::count(usage_text.begin(), usage_text.end(), '\n'), 23);
    EXPECT_NE(usage_text.find(" \\app\\_pm\\bin "), std::string::npos);
    EXPECT_NE(usage_text.find(" \\tmp\\a | less"), std::string::npos);
}

// Asked for, the usage text ends with status 0; brought by a mistake, with 1,
// so that a check that never read its input cannot pass. Only the four help
// words ask for it: an h met in any other word is a mistake.
TEST(UsageText, StatusZeroWhenAskedForOneAfterAMistakeAndNothingTouched) {
    // Three files exist in every run; none of the runs may change, read into or add to them.
    const Files present = {{"a", "file a\n"}, {"b", "file b\n"}, {"c", "file c\n"}};
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
    };
    // name, words, status
    const std::vector<Case> cases = {
        {"h before valid names", {"/h", "a", "b"}, 0},
        {"h after a name", {"a", "/h"}, 0},
        {"h ends the reading of the line", {"a", "b", "/h", "/z"}, 0},
        {"-h", {"-h"}, 0},
        {"--help", {"--help"}, 0},
        {"-help", {"-help"}, 0},
        {"h before a third name", {"/h", "a", "b", "c"}, 0},
        {"h ends the reading of its word, as a mistake", {"/hz", "a"}, 1},
        {"h after other letters", {"/_h", "a"}, 1},
        {"h after a code", {"/x41h", "a", "b"}, 1},
        {"/help is no help word", {"/help"}, 1},
        {"a longer help word", {"--helpme"}, 1},
        {"a path that names nothing, read as u, s, r, /, s and the h of share",
         {"/_q", "/usr/share/vok-test-no-such-name.txt"}, 1},
        {"no words", {}, 1},
        {"a code but no name", {"/x41"}, 1},
        {"p without a name", {"/p"}, 1},
        {"an empty variable left only the options", {"/_q"}, 1},
        {"a third name", {"a", "b", "c"}, 1},
        {"a third name after q", {"/_q", "a", "b", "c"}, 1},
        {"a second name after i", {"/i", "a", "b"}, 1},
        {"a name before i, then two", {"a", "/i", "b", "c"}, 1},
        {"a third name after o", {"/o", "a", "b", "c"}, 1},
        {"a third name after a late o", {"a", "/o", "b", "c"}, 1},
        {"a second name after i and o", {"/io", "a", "b"}, 1},
        {"a third name before h", {"a", "b", "c", "/h"}, 1},
        // in place, each file is both sides: the standard streams have no part
        {"--in-place with i", {"--in-place", "/_i", "a"}, 1},
        {"--in-place with o after the names", {"a", "b", "--in-place", "/o"}, 1},
        {"--in-place without a name", {"--in-place", "/_"}, 1},
        {"--in-place whose names all come after --, with h before", {"--in-place", "/h", "--", "a"}, 0},
    };
    for (const Case& c : cases) {
        check_scenario({c.name, c.args, present, "", c.status, usage_text, "", present});
    }
}

TEST(Version, PrintedToStdoutOnceTheWordsBeforeItAreRead) {
    const Files present = {{"a", "file a\n"}};
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"alone", {"--version"}, present, "", 0, "", "vok 1.8\n", present},
        {"after names, before an undefined letter", {"a", "b", "--version", "/z"}, present, "", 0, "", "vok 1.8\n",
         present},
        {"after an undefined letter", {"/qz", "--version"}, present, "", 1, "undefined option : z\n", "", present},
        {"after a third name past o", {"/o", "a", "b", "c", "--version"}, present, "", 1, usage_text, "", present},
        {"a longer word is an option word", {"--verbose"}, present, "", 1, "undefined option : bose\n", "",
         present},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Version, AVersionThatCannotBeWrittenIsAFailure) {
    RunRequest request;
    request.args = {"--version"};
    request.stdout_to = StdoutTo::dev_full;
    const RunResult r = run_vok(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "write error happend\n");
}

namespace {

const std::string exists_hint =
    " exists, but a word that begins with / or - holds options; name it by a relative path, or give it to i with <\n";

// A run that must end with status 1 and this whole stderr, write nothing to
// the standard output, and leave the folder as it was.
void expect_ends_with_one(const std::vector<std::string>& args, const std::string& cwd, const std::string& err) {
    SCOPED_TRACE(joined_words(args));
    const Snapshot before = snapshot(cwd);
    const RunResult r = run_vok(args, cwd);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(cwd), before);
}

}  // namespace

// A word that begins with / or - and names something that exists was meant as
// that name, as a script passes "$PWD/x": one line says how to give it, before
// any of its letters is read, whatever they are.
TEST(ExistingPath, AnOptionWordThatNamesOneIsRefusedAndNothingIsOpened) {
    TempDir dir;
    write_file(dir.file("in.txt"), "text\x07\n");
    write_file(dir.file("-kept.txt"), "text\n");
    write_file(dir.file("-qz"), "text\n");
    write_file(dir.file("-h"), "text\n");
    ASSERT_EQ(mkdir(dir.file("-keep").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("home/alice").c_str(), 0755), 0);
    write_file(dir.file("home/alice/report.txt"), "report\n");
    ASSERT_EQ(mkdir(dir.file("srv").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("srv/www").c_str(), 0755), 0);
    make_symlink("nowhere", dir.file("dangling"));
    make_symlink("nowhere", dir.file("-dangling"));
    const std::string pwd_file = dir.file("in.txt");
    const std::string deep = dir.file("home/alice/report.txt");
    const std::string folder = dir.file("srv/www");
    const std::string link = dir.file("dangling");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // words, the whole stderr
    const std::vector<Case> cases = {
        {{"/_", pwd_file}, pwd_file + exists_hint},
        {{"/_q", deep}, deep + exists_hint},
        {{"/_", "in.txt", folder}, folder + exists_hint},
        {{"/_", "in.txt", folder + "/"}, folder + "/" + exists_hint},
        {{"/_q", link}, link + exists_hint},
        {{pwd_file, "out.txt"}, pwd_file + exists_hint},
        {{"/_", "-kept.txt"}, "-kept.txt" + exists_hint},
        {{"/_", "-keep"}, "-keep" + exists_hint},
        {{"-dangling", "in.txt"}, "-dangling" + exists_hint},
        // letters that are all options, or one that is none: the word is refused alike
        {{"-qz"}, "-qz" + exists_hint},
        {{"-h"}, "-h" + exists_hint},
        // words are taken in turn: what comes first ends the run
        {{"/qz", "-kept.txt"}, "undefined option : z\n"},
        {{"-kept.txt", "/qz"}, "-kept.txt" + exists_hint},
        {{"a", "b", "c", pwd_file}, usage_text},
        // a word that names nothing is read as options
        {{"/_", "-kmissing"}, "undefined option : kmissing\n"},
        {{"/_", "in.txt", "-srv"},  // s, r and v as letters: the BEL is found, no output named
         "in.txt              6 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "(NULL)              5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n1 specified character found in 'in.txt'\n"
         "\n07h countered 1\n"},
    };
    for (const Case& c : cases) expect_ends_with_one(c.args, dir.path(), c.err);
}

// The folders of the system that 1.6 read as options; skipped where the machine has no such folder.
void expect_system_folder_refused(const std::string& folder) {
    if (!file_exists(folder)) GTEST_SKIP() << folder << " does not exist here";
    TempDir dir;
    write_file(dir.file("in.txt"), "text\x07\n");
    expect_ends_with_one({"/_", "in.txt", folder}, dir.path(), folder + exists_hint);
    expect_ends_with_one({"/_q", folder}, dir.path(), folder + exists_hint);
}

TEST(ExistingPath, TheWordUsrIsRefusedWhereItExists) { expect_system_folder_refused("/usr"); }

TEST(ExistingPath, TheWordSrvIsRefusedWhereItExists) { expect_system_folder_refused("/srv"); }

// A path that names nothing is options as before: here the h of /home or of
// /usr/share brings the usage text, with status 1, and a script's test fails;
// /srv/www is s, r, v and w. Where the machine has the path, it is refused.
TEST(ExistingPath, AMissingPathIsReadAsOptions) {
    TempDir dir;
    write_file(dir.file("in.txt"), "text\x07\n");
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string err_when_missing;
    };
    // words, the path among them, the whole stderr when it names nothing
    const std::vector<Case> cases = {
        {{"/_q", "/home/alice/report.txt"}, "/home/alice/report.txt", usage_text},
        {{"/_q", "/usr/share/doc/missing.txt"}, "/usr/share/doc/missing.txt", usage_text},
        {{"/_", "in.txt", "/srv/www"}, "/srv/www",
         "in.txt              6 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "(NULL)              5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n1 specified character found in 'in.txt'\n"
         "\n07h countered 1\n"},
    };
    for (const Case& c : cases) {
        expect_ends_with_one(c.args, dir.path(), file_exists(c.path) ? c.path + exists_hint : c.err_when_missing);
    }
}

TEST(NameAssignment, WordsGoToInputAndOutputInOrder) {
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"first name in, second name out", {"a", "b"}, {{"a", "text\n"}}, "", 0,
         "a                   5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "b                   5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in 'a'\n",
         "", {{"a", "text\n"}, {"b", "text\n"}}},
        {"a third name: the usage text, neither name read nor created", {"/_q", "a.txt", "b.txt", "new.txt"},
         {{"a.txt", "a\x07\n"}, {"b.txt", "b\x07\n"}}, "", 1, usage_text, "",
         {{"a.txt", "a\x07\n"}, {"b.txt", "b\x07\n"}}},
        {"o after both names sends the output to stdout", {"a", "b", "/o"}, {{"a", "text\n"}}, "", 0,
         "", "text\n", {{"a", "text\n"}}},
        {"o between the names: the second name is never created", {"a", "/o", "b"}, {{"a", "text\n"}}, "", 0,
         "", "text\n", {{"a", "text\n"}}},
        {"i first: stdin into the named file", {"/i", "a"}, {}, "from stdin\n", 0,
         "(NULL)             11 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "a                  11 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in '(NULL)'\n",
         "", {{"a", "from stdin\n"}}},
        {"i first: a second name is a mistake", {"/i", "a", "b"}, {}, "xy\n", 1, usage_text, "", {}},
        {"a name before i stays the input name but stdin is read, no output", {"a", "/i"},
         {{"a", "file bytes, never read\r\n"}}, "xy\n", 0,
         "a                   3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "(NULL)              3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character found in 'a'\n",
         "", {{"a", "file bytes, never read\r\n"}}},
        {"a name before i and one after: stdin into the second", {"a", "/i", "b"},
         {{"a", "file bytes, never read\r\n"}}, "xy\n", 0,
         "a                   3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "b                   3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in 'a'\n",
         "", {{"a", "file bytes, never read\r\n"}, {"b", "xy\n"}}},
        {"option words after the names still apply", {"a", "b", "/x41/l"}, {{"a", "A\nBA"}}, "", 1,
         "a                   4 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "b                   3 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n2 specified characters deleted in 'a'\n"
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
         "", {{"a", "A\nBA"}, {"b", "\r\nB"}}},
        {"a name before i, then a name after both", {"a", "b", "/i"}, {{"a", "file bytes, never read\r\n"}}, "xy\n", 0,
         "a                   3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "b                   3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in 'a'\n",
         "", {{"a", "file bytes, never read\r\n"}, {"b", "xy\n"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

// -- ends the options: every later word is a file name, a -- or a --version
// too, so that absolute names and names that begin with - or / can be given.
TEST(EndOfOptions, EveryLaterWordIsAFileName) {
    TempDir dir;
    write_file(dir.file("in.txt"), "a\x01" "b\n");
    write_file(dir.file("-dash.txt"), "dash\n");
    const std::string in = dir.file("in.txt");
    const std::string out = dir.file("out.txt");
    const std::string long_report_tail = "                    4 bytes,      0 CR/LF,      0 CR,      1 LF\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string made;  // the file the run creates, with the bytes after the colon
    };
    // words, status, the whole stderr, the new file and its bytes
    const std::vector<Case> cases = {
        {{"/_", "--", in, out}, 1,
         in + "\n" + long_report_tail + out + "\n                    3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
              "\n1 specified character deleted in '" + in + "'\n",
         "out.txt:ab\n"},
        {{"--", "-dash.txt"}, 0, "-dash.txt           5 bytes,      0 CR/LF,      0 CR,      1 LF\n", ""},
        {{"/_q", "--", "in.txt", "-q"}, 1, "", "-q:ab\n"},
        {{"/q", "--", "in.txt", "--"}, 0, "", "--:a\x01" "b\n"},
        {{"/_q", "in.txt", "--", "-out"}, 1, "", "-out:ab\n"},
        {{"--", "--version"}, 1, "--version : cannot be opened for input\n", ""},
        {{"--", "--in-place", "in.txt"}, 1, "--in-place : cannot be opened for input\n", ""},
        {{"--", "/nosuch/vok-test/in.txt"}, 1, "/nosuch/vok-test/in.txt : cannot be opened for input\n", ""},
        // before --, a word that begins with / is options as always
        {{"/_q", in, "--", "x"}, 1,
         in + " exists, but a word that begins with / or - holds options; name it by a relative path, or give it "
              "to i with <\n",
         ""},
        // in place: the names after -- are cleaned, the word -- itself no name
        {{"/_q", "--in-place", "--", in, "-dash.txt"}, 1, "", "in.txt:ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined_words(c.args));
        TempDir run;
        write_file(run.file("in.txt"), "a\x01" "b\n");
        write_file(run.file("-dash.txt"), "dash\n");
        std::vector<std::string> args = c.args;
        for (std::string& word : args) {
            if (word.compare(0, dir.path().size(), dir.path()) == 0) word = run.path() + word.substr(dir.path().size());
        }
        std::string err = c.err;
        for (std::size_t at; (at = err.find(dir.path())) != std::string::npos;) err.replace(at, dir.path().size(), run.path());
        Files after = {{"in.txt", "a\x01" "b\n"}, {"-dash.txt", "dash\n"}};
        if (!c.made.empty()) {
            const std::size_t colon = c.made.find(':');
            after[c.made.substr(0, colon)] = c.made.substr(colon + 1);
        }
        const RunResult r = run_vok(args, run.path());
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir_files(run.path()), after);
    }
}
