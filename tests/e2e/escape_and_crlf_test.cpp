// e and d end to end: the summary line of d, the exit status, the table that
// p shows with e, output figures equal to those of the written file, NUL, DEL,
// CAN and SUB in sequences across the 16 KiB reads, and e on the real
// coloured output of tools of this machine.
#include <stdio.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

// Line ends of every kind, one CR/LF broken by a colour sequence.
const std::string mixed_ends = "one\r\ntwo\x1B[0m\r\nlone\rcr\n";

// A side's line of the report, for a name of up to 12 characters.
std::string tally_line(const std::string& name, long bytes, long crlf, long cr, long lf) {
    char line[120];
    std::snprintf(line, sizeof line, "%-12s %8ld bytes, %6ld CR/LF, %6ld CR, %6ld LF\n", name.c_str(), bytes, crlf,
                  cr, lf);
    return line;
}

}  // namespace

// Scenario rows: name, words, files before, stdin, status, the whole stderr, stdout, files after

TEST(CrlfSummary, TheLineOfDAfterTheConversionLinesAndNoOtherStatus) {
    const std::string input = "one\r\ntwo\r\nlone\rcr\n";
    const std::string in_line = tally_line("in", 18, 2, 1, 1);
    const std::vector<Scenario> cases = {
        {"d alone: a lone CR stays", {"/d", "in", "out"}, {{"in", input}}, "", 0,
         in_line + tally_line("out", 16, 0, 1, 3) +
             "\n0 specified character deleted in 'in'\n"
             "2 CR(0x0d, ^M) before LF(0x0a, ^J) removed\n",
         "", {{"in", input}, {"out", "one\ntwo\nlone\rcr\n"}}},
        {"r's line, then d's", {"/rd", "in", "out"}, {{"in", input}}, "", 0,
         in_line + tally_line("out", 16, 0, 0, 4) +
             "\n0 specified character deleted in 'in'\n"
             "1 CR(0x0d, ^M) processed; same number of LF(^J) added\n"
             "3 CR(0x0d, ^M) before LF(0x0a, ^J) removed\n",
         "", {{"in", input}, {"out", "one\ntwo\nlone\ncr\n"}}},
        {"no line when no CR was removed", {"/d", "in", "out"}, {{"in", "a\rb\n"}}, "", 0,
         tally_line("in", 4, 0, 1, 1) + tally_line("out", 4, 0, 1, 1) + "\n0 specified character deleted in 'in'\n",
         "", {{"in", "a\rb\n"}, {"out", "a\rb\n"}}},
        {"with d, l adds nothing and has no line", {"/ld", "in", "out"}, {{"in", "a\nb\r\n"}}, "", 0,
         tally_line("in", 5, 1, 0, 1) + tally_line("out", 4, 0, 0, 2) +
             "\n0 specified character deleted in 'in'\n"
             "1 CR(0x0d, ^M) before LF(0x0a, ^J) removed\n",
         "", {{"in", "a\nb\r\n"}, {"out", "a\nb\n"}}},
        {"the action lines come first", {"/d@", "in", "out"}, {{"in", "a\r\n"}}, "", 0,
         "0Dh at 1 (1) th character : convert CR/LF to LF\n\n" + tally_line("in", 3, 1, 0, 0) +
             tally_line("out", 2, 0, 0, 1) +
             "\n0 specified character deleted in 'in'\n"
             "1 CR(0x0d, ^M) before LF(0x0a, ^J) removed\n",
         "", {{"in", "a\r\n"}, {"out", "a\n"}}},
        {"a cut makes the status 1; the counts of v come last", {"/edv", "in", "out"}, {{"in", mixed_ends}}, "", 1,
         tally_line("in", 22, 2, 1, 1) + tally_line("out", 16, 0, 1, 3) +
             "\n4 specified characters deleted in 'in'\n"
             "2 CR(0x0d, ^M) before LF(0x0a, ^J) removed\n"
             "\n1Bh countered 1\n30h countered 1\n5Bh countered 1\n6Dh countered 1\n",
         "", {{"in", mixed_ends}, {"out", "one\ntwo\nlone\rcr\n"}}},
        {"without an output: what would be written", {"/d", "in"}, {{"in", "a\r\n"}}, "", 0,
         tally_line("in", 3, 1, 0, 0) + tally_line("(NULL)", 2, 0, 0, 1) +
             "\n0 specified character found in 'in'\n"
             "1 CR(0x0d, ^M) before LF(0x0a, ^J) removed\n",
         "", {{"in", "a\r\n"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

// The report's output line is the statistics line of the written file.
TEST(CrlfSummary, OutputFiguresAreThoseOfTheWrittenFile) {
    const std::string input = "\r\r\n" + mixed_ends + "\x1B]0;t\r\n\n\r\x1B[m\n\r";
    for (const char* word : {"/d", "/rd", "/ed", "/rde", "/lde", "/re", "/le"}) {
        SCOPED_TRACE(word);
        TempDir dir;
        write_file(dir.file("in"), input);
        const RunResult run = run_vok({word, "in", "out"}, dir.path());
        const RunResult stats = run_vok({"out"}, dir.path());
        EXPECT_EQ(stats.status, 0);
        const std::size_t out_line = run.err.find("\nout ");
        ASSERT_NE(out_line, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(out_line + 1, stats.err.size()), stats.err);
    }
}

namespace {

// The line of @ for a cut byte.
std::string cut_line(int number, int byte, int line, long offset) {
    char text[120];
    std::snprintf(text, sizeof text, "%d : %02Xh at %d th line; %ld (%lX) th character\n", number, byte, line, offset,
                  offset);
    return text;
}

}  // namespace

// A CSI that the first 16 KiB read breaks off, its NUL and DEL after the
// refill, and an OSC that the second breaks off, ended by the CAN right after
// that refill: the text after the CAN stays, the CAN too, and every byte cut
// has its line of @ and its count of v.
TEST(CutEscapesAcrossReads, NulAndDelGoOnAndCanEndsTheString) {
    constexpr long READ = 16384;
    const std::string first = std::string(READ - 3, 'a') + "\x1B[1";
    const std::string csi_rest = std::string("\0;31\x7Fmred\n", 10);
    const std::string second = csi_rest + std::string(READ - 10 - 5, 'b') + "\x1B]0;t";
    const std::string third = "\x18title\x07\n";
    const std::string input = first + second + third;
    const std::string output =
        std::string(READ - 3, 'a') + "red\n" + std::string(READ - 15, 'b') + "\x18title\x07\n";
    std::string lines;
    int number = 0;
    for (long at = READ - 3; at < READ + 6; ++at) {
        lines += cut_line(++number, static_cast<unsigned char>(input[at]), 1, at);
    }
    for (long at = 2 * READ - 5; at < 2 * READ; ++at) {
        lines += cut_line(++number, static_cast<unsigned char>(input[at]), 2, at);
    }
    const std::string counts =
        "\n00h countered 1\n1Bh countered 2\n30h countered 1\n31h countered 2\n33h countered 1\n3Bh countered 2\n"
        "5Bh countered 1\n5Dh countered 1\n6Dh countered 1\n74h countered 1\n7Fh countered 1\n";
    const std::string summary = tally_line("in", 2 * READ + 8, 0, 0, 2) + tally_line("out", 2 * READ + 8 - 14, 0, 0, 2) +
                                "\n14 specified characters deleted in 'in'\n";
    const std::vector<Scenario> cases = {
        {"the counts of v", {"/ev", "in", "out"}, {{"in", input}}, "", 1, summary + counts, "",
         {{"in", input}, {"out", output}}},
        {"the lines of @", {"/e@", "in", "out"}, {{"in", input}}, "", 1, lines + "\n" + summary, "",
         {{"in", input}, {"out", output}}},
        {"the CAN cut by the control table", {"/_e", "in", "out"}, {{"in", input}}, "", 1,
         tally_line("in", 2 * READ + 8, 0, 0, 2) + tally_line("out", 2 * READ + 8 - 16, 0, 0, 2) +
             "\n16 specified characters deleted in 'in'\n",
         "", {{"in", input}, {"out", std::string(READ - 3, 'a') + "red\n" + std::string(READ - 15, 'b') + "title\n"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

// The row of 10-1F: ESC is 1B. j leaves it out of its mask, e marks it there too.
TEST(CutEscapesTable, PShowsEscMarkedInTheTableInForce) {
    struct Case {
        const char* word;
        std::string row;
    };
    // word, the row of 10-1F
    const std::vector<Case> cases = {
        {"/pei", "10 : 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 \n"},
        {"/pji", "10 : 1 1 1 1 1 1 1 1 1 1 1 0 1 1 1 1 \n"},
        {"/pjei", "10 : 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const RunResult r = run_vok({c.word});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(c.row), std::string::npos) << r.err;
    }
}

namespace {

// The standard output of a command run by the shell in `dir`, or nothing
// when it did not end with status 0.
std::optional<std::string> output_of(const std::string& dir, const std::string& command) {
    const std::string line = "cd '" + dir + "' && " + command;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace

// Colours (CSI) and, from ls, hyperlinks (OSC 8): /e must leave exactly what
// the tool writes without them.
TEST(CutEscapesOnRealOutput, GivesTheBytesOfTheToolWithoutColour) {
    TempDir dir;
    write_file(dir.file("notes.txt"), "nothing\n");
    write_file(dir.file("run.sh"), "#!/bin/sh\n");
    set_mode(dir.file("run.sh"), 0755);
    make_symlink("notes.txt", dir.file("link"));
    make_symlink("gone", dir.file("dangling"));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    write_file(dir.file("app.log"),
               "10:00 INFO start\r\n10:01 ERROR disk full\r\n10:02 WARN slow, error rate 3%\n10:03 INFO done\n");
    struct Tool {
        std::string coloured, plain;
    };
    // ls colours by LS_COLORS, and without it only where TERM names a colour
    // terminal, which a fresh machine or CI may not set.
    const std::string ls_colours = "LS_COLORS='di=01;34:ln=01;36:ex=01;32:or=40;31;01' ";
    // the tool with colours, the same without
    const std::vector<Tool> tools = {
        {ls_colours + "ls --color=always", "ls --color=never"},
        {ls_colours + "ls -F --color=always --hyperlink=always", "ls -F --color=never"},
        {"grep --color=always -n -H -i -e error -e warn app.log notes.txt",
         "grep --color=never -n -H -i -e error -e warn app.log notes.txt"},
        {"grep --color=always -c -H -i info app.log notes.txt", "grep --color=never -c -H -i info app.log notes.txt"},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.coloured);
        const std::optional<std::string> coloured = output_of(dir.path(), tool.coloured);
        const std::optional<std::string> plain = output_of(dir.path(), tool.plain);
        ASSERT_TRUE(coloured && plain) << "the tool did not run";
        ASSERT_NE(coloured->find('\x1B'), std::string::npos) << "no colours to cut";
        const RunResult r = run_vok({"/eio"}, dir.path(), *coloured);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, *plain);
    }
}
