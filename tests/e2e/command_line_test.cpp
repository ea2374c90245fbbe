// The command line end to end: when the usage text appears, and which word
// becomes the input and which the output.
#include <algorithm>

#include <gtest/gtest.h>

#include "run_vok.hpp"
#include "usage_text.hpp"

using namespace vok_test;

TEST(UsageText, HasEighteenLinesWithLiteralBackslashes) {
    // Guards the expected text itself, so a slip in it cannot pass for the program's.
    EXPECT_EQ(std::count(usage_text.begin(), usage_text.end(), '\n'), 18);
    EXPECT_NE(usage_text.find(" \\app\\_pm\\bin "), std::string::npos);
    EXPECT_NE(usage_text.find(" \\tmp\\a | less"), std::string::npos);
}

TEST(UsageText, ShownWithStatusZeroAndNothingTouched) {
    // Two files exist in every run; none of the runs may change, read into or add to them.
    const Files present = {{"a", "file a\n"}, {"b", "file b\n"}};
    // name, words
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"no words", {}},
        {"h before valid names", {"/h", "a", "b"}},
        {"h after a name", {"a", "/h"}},
        {"h ends the reading of its word", {"/hz", "a"}},
        {"h ends the reading of the line", {"a", "b", "/h", "/z"}},
        {"a code but no name", {"/x41"}},
        {"p without a name", {"/p"}},
        {"a third name after o", {"/o", "a", "b", "c"}},
        {"a third name after a late o", {"a", "/o", "b", "c"}},
        {"a second name after i and o", {"/io", "a", "b"}},
    };
    for (const auto& [name, args] : cases) {
        check_scenario({name, args, present, "", 0, usage_text, "", present});
    }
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
