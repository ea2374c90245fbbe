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

TEST(UsageText, HasTwentyOneLinesWithLiteralBackslashes) {
    // Guards the expected text itself, so a slip in it cannot pass for the program's.
    EXPECT_EQ(std::count(usage_text.begin(), usage_text.end(), '\n'), 21);
    EXPECT_NE(usage_text.find(" \\app\\_pm\\bin "), std::string::npos);
    EXPECT_NE(usage_text.find(" \\tmp\\a | less"), std::string::npos);
}

// Asked for, the usage text ends with status 0; brought by a mistake, with 1,
// so that a check that never read its input cannot pass.
TEST(UsageText, StatusZeroWhenAskedForOneAfterAMistakeAndNothingTouched) {
    // Two files exist in every run; none of the runs may change, read into or add to them.
    const Files present = {{"a", "file a\n"}, {"b", "file b\n"}};
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
    };
    // name, words, status
    const std::vector<Case> cases = {
        {"h before valid names", {"/h", "a", "b"}, 0},
        {"h after a name", {"a", "/h"}, 0},
        {"h ends the reading of its word", {"/hz", "a"}, 0},
        {"h ends the reading of the line", {"a", "b", "/h", "/z"}, 0},
        {"-h", {"-h"}, 0},
        {"--help", {"--help"}, 0},
        {"no words", {}, 1},
        {"a code but no name", {"/x41"}, 1},
        {"p without a name", {"/p"}, 1},
        {"an empty variable left only the options", {"/_q"}, 1},
        {"a third name after o", {"/o", "a", "b", "c"}, 1},
        {"a third name after a late o", {"a", "/o", "b", "c"}, 1},
        {"a second name after i and o", {"/io", "a", "b"}, 1},
    };
    for (const Case& c : cases) {
        check_scenario({c.name, c.args, present, "", c.status, usage_text, "", present});
    }
}

TEST(Version, PrintedToStdoutOnceTheWordsBeforeItAreRead) {
    const Files present = {{"a", "file a\n"}};
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"alone", {"--version"}, present, "", 0, "", "vok 1.6\n", present},
        {"after names, before an undefined letter", {"a", "b", "--version", "/z"}, present, "", 0, "", "vok 1.6\n",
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

// A word that begins with / or - and names an existing file or folder was
// most likely meant as that name: a second line says how to give it.
TEST(UndefinedOption, AWordThatNamesAnExistingFileGetsAHint) {
    TempDir dir;
    write_file(dir.file("-kept.txt"), "text\n");
    write_file(dir.file("-qz"), "text\n");
    ASSERT_EQ(mkdir(dir.file("-keep").c_str(), 0755), 0);
    const std::string hint =
        " exists, but a word that begins with / or - holds options; name it by a relative path, or give it to i "
        "with <\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // words, the whole stderr
    const std::vector<Case> cases = {
        {{"/_", "-kept.txt"}, "undefined option : kept.txt\n-kept.txt" + hint},
        {{"/_", "-keep"}, "undefined option : keep\n-keep" + hint},
        {{"-qz"}, "undefined option : z\n-qz" + hint},  // the letter that is undefined need not be the first
        {{"/_", "-kmissing"}, "undefined option : kmissing\n"},
        {{"/qz", "-kept.txt"}, "undefined option : z\n"},  // the word that names a file is never reached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined_words(c.args));
        const Snapshot before = snapshot(dir.path());
        const RunResult r = run_vok(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// An absolute path is the usual way to meet it.
TEST(UndefinedOption, AnAbsolutePathGetsTheHint) {
    TempDir dir;
    write_file(dir.file("x.txt"), "text\n");
    const std::string path = dir.file("x.txt");
    const RunResult r = run_vok({"/_", path}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string second_line =
        path + " exists, but a word that begins with / or - holds options; name it by a relative path, or give it to i "
               "with <\n";
    ASSERT_GE(r.err.size(), second_line.size());
    EXPECT_EQ(r.err.rfind("undefined option : ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - second_line.size()), second_line);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
}

TEST(NameAssignment, WordsGoToInputAndOutputInOrder) {
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"first name in, last name out, the middle one ignored", {"a", "b", "c"}, {{"a", "text\n"}}, "", 0,
         "a                   5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "c                   5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in 'a'\n",
         "", {{"a", "text\n"}, {"c", "text\n"}}},
        {"an existing middle name is left alone", {"a", "b", "c"}, {{"a", "text\n"}, {"b", "old b"}}, "", 0,
         "a                   5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "c                   5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in 'a'\n",
         "", {{"a", "text\n"}, {"b", "old b"}, {"c", "text\n"}}},
        {"o after both names sends the output to stdout", {"a", "b", "/o"}, {{"a", "text\n"}}, "", 0,
         "", "text\n", {{"a", "text\n"}}},
        {"o between the names: the second name is never created", {"a", "/o", "b"}, {{"a", "text\n"}}, "", 0,
         "", "text\n", {{"a", "text\n"}}},
        {"i first: stdin into the named file", {"/i", "a"}, {}, "from stdin\n", 0,
         "(NULL)             11 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "a                  11 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in '(NULL)'\n",
         "", {{"a", "from stdin\n"}}},
        {"i first: the last of two names is the output", {"/i", "a", "b"}, {}, "xy\n", 0,
         "(NULL)              3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "b                   3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in '(NULL)'\n",
         "", {{"b", "xy\n"}}},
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
    };
    for (const Scenario& s : cases) check_scenario(s);
}
