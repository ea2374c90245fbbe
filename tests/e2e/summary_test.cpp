// The closing summary in each of its forms, with the whole standard error pinned.
#include <filesystem>

#include <gtest/gtest.h>

#include "run_vok.hpp"

using namespace vok_test;

namespace {

// Text with one ESC and a CR LF: 8 bytes in, 7 kept when ESC is cut.
const std::string esc_text = "a\x1b[1mb\r\n";

}  // namespace

// Scenario rows: name, words, files before, stdin, status, the whole stderr, stdout, files after

TEST(Summary, QuietAndCountForms) {
    // The status is a flag and not a count: AAB loses two bytes to /x41 and still gives 1, while a
    // run that cuts nothing gives 0. The report is replaced here, so stderr is either empty or,
    // for n alone, the number and a newline. Rows that name no output expect the folder to hold
    // just the input afterwards, so a file written by mistake fails them. The o row expects the
    // kept B on stdout.
    const std::vector<Scenario> cases = {
        {"q is silent, the status still follows the cut count",
         {"/q/x41", "in", "out"}, {{"in", "AB"}}, "", 1, "", "", {{"in", "AB"}, {"out", "B"}}},
        {"q is silent with nothing cut",
         {"/q", "in", "out"}, {{"in", "AB"}}, "", 0, "", "", {{"in", "AB"}, {"out", "AB"}}},
        {"o is silent, the status still follows the cut count",
         {"/o/x41", "in"}, {{"in", "AB"}}, "", 1, "", "B", {{"in", "AB"}}},
        {"n gives the bare count",
         {"/n/x41", "in", "out"}, {{"in", "AAB"}}, "", 1, "2\n", "", {{"in", "AAB"}, {"out", "B"}}},
        {"n without an output counts what was found",
         {"/n/x41", "in"}, {{"in", "AAB"}}, "", 1, "2\n", "", {{"in", "AAB"}}},
        {"n with nothing found",
         {"/n", "in"}, {{"in", "AB"}}, "", 0, "0\n", "", {{"in", "AB"}}},
        {"n with q: q wins",
         {"/nq/x41", "in"}, {{"in", "AAB"}}, "", 1, "", "", {{"in", "AAB"}}},
    };
    // Each scenario runs in a fresh folder, so the rows can share the names in and out without
    // seeing each other's files.
    for (const Scenario& s : cases) check_scenario(s);
}

// A single file name with no option asks for figures alone: one line, with no blank line and no
// sentence about deleted characters, and status 0.
TEST(Summary, LoneFileNameGivesOneStatisticsLine) {
    // Seven bytes with one line end of each kind. The CR and LF of the pair count as one CR/LF and
    // are left out of the lone CR and LF columns, so the expected figures are 1, 1 and 1 and not
    // 1, 2 and 2.
    const std::string text = "A\r\nB\rC\n";
    // The name is padded to 12 characters and followed by a space, then the byte count is
    // right-aligned in 8 and each line-end count in 6. A 13-character name therefore pushes the
    // figures one place to the right here, where there is no second line to align with.
    const std::vector<Scenario> cases = {
        {"short name", {"in"}, {{"in", text}}, "", 0,
         "in                  7 bytes,      1 CR/LF,      1 CR,      1 LF\n", "", {{"in", text}}},
        {"a 13-character name keeps the one-line layout", {"input_file_13"}, {{"input_file_13", text}}, "", 0,
         "input_file_13        7 bytes,      1 CR/LF,      1 CR,      1 LF\n", "", {{"input_file_13", text}}},
        {"empty input", {"in"}, {{"in", ""}}, "", 0,
         "in                  0 bytes,      0 CR/LF,      0 CR,      0 LF\n", "", {{"in", ""}}},
        {"one byte", {"in"}, {{"in", "\r"}}, "", 0,
         "in                  1 bytes,      0 CR/LF,      1 CR,      0 LF\n", "", {{"in", "\r"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Summary, FullReportNamesAndLayouts) {
    // What is left of esc_text without its ESC: 8 bytes become 7 and the CR/LF pair stays whole.
    const std::string kept = "a[1mb\r\n";
    // The layout is chosen once for both lines: as soon as either name is longer than 12
    // characters, each name stands on a line of its own and the figures follow after 13 blanks,
    // even for a short name such as out. The last sentence says deleted when an output is named
    // and found when there is none. Where a side has no file name, (NULL) takes its place, in that
    // sentence as well as in the column.
    const std::vector<Scenario> cases = {
        {"short names",
         {"/x1b", "in", "out"}, {{"in", esc_text}}, "", 1,
         "in                  8 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "out                 7 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", esc_text}, {"out", kept}}},
        {"12-character names fill the column",
         {"/x1b", "input_file12", "outputfile12"}, {{"input_file12", esc_text}}, "", 1,
         "input_file12        8 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "outputfile12        7 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'input_file12'\n",
         "", {{"input_file12", esc_text}, {"outputfile12", kept}}},
        {"a 13-character input name puts both sides on two lines",
         {"/x1b", "input_file_13", "out"}, {{"input_file_13", esc_text}}, "", 1,
         "input_file_13\n"
         "                    8 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "out\n"
         "                    7 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'input_file_13'\n",
         "", {{"input_file_13", esc_text}, {"out", kept}}},
        {"a 13-character output name puts both sides on two lines",
         {"/x1b", "in", "output_file13"}, {{"in", esc_text}}, "", 1,
         "in\n"
         "                    8 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "output_file13\n"
         "                    7 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", esc_text}, {"output_file13", kept}}},
        {"no output name: (NULL) with the figures that would have been written, and found",
         {"/x1b", "in"}, {{"in", esc_text}}, "", 1,
         "in                  8 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "(NULL)              7 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character found in 'in'\n",
         "", {{"in", esc_text}}},
        {"input from stdin: (NULL) as the input name",
         {"/i/x1b", "out"}, {}, esc_text, 1,
         "(NULL)              8 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "out                 7 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in '(NULL)'\n",
         "", {{"out", kept}}},
        {"stdin and no output: (NULL) on both sides",
         {"/i"}, {}, "ab\n", 0,
         "(NULL)              3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "(NULL)              3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character found in '(NULL)'\n",
         "", {}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Summary, CountWordingForZeroOneAndTwo) {
    // The plural starts at two, so zero takes the singular form. In the rows with an output, the
    // two byte counts differ by exactly the number in the sentence, as no conversion is asked for:
    // AAB gives 3 bytes in, 1 out and 2 deleted. An empty input still produces a report and an
    // empty output file. The last row has no report because of its o option, not because its input
    // is empty.
    const std::vector<Scenario> cases = {
        {"0 reads character", {"/x41", "in", "out"}, {{"in", "BBB"}}, "", 0,
         "in                  3 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 3 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character deleted in 'in'\n",
         "", {{"in", "BBB"}, {"out", "BBB"}}},
        {"1 reads character", {"/x41", "in", "out"}, {{"in", "AB"}}, "", 1,
         "in                  2 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 1 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", "AB"}, {"out", "B"}}},
        {"2 reads characters", {"/x41", "in", "out"}, {{"in", "AAB"}}, "", 1,
         "in                  3 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 1 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n2 specified characters deleted in 'in'\n",
         "", {{"in", "AAB"}, {"out", "B"}}},
        {"2 found without output", {"/x41", "in"}, {{"in", "AAB"}}, "", 1,
         "in                  3 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "(NULL)              1 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n2 specified characters found in 'in'\n",
         "", {{"in", "AAB"}}},
        {"empty input: all zeros", {"/x41", "in", "out"}, {{"in", ""}}, "", 0,
         "in                  0 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 0 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character deleted in 'in'\n",
         "", {{"in", ""}, {"out", ""}}},
        {"one byte, cut", {"/x41", "in", "out"}, {{"in", "A"}}, "", 1,
         "in                  1 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 0 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", "A"}, {"out", ""}}},
        {"empty input from stdin to stdout: nothing at all", {"/io"}, {}, "", 0, "", "", {}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

// The conversion lines count only the bytes really added: a line end that is
// a CR/LF pair on the output side already gets nothing.
TEST(Summary, ConversionLinesAndTheWrittenFilesFigures) {
    // Two complete pairs, so neither l nor r has anything to add. The three rows that use this
    // text share one report, which has no conversion line.
    const std::string crlf_text = "a\r\nb\r\n";
    const std::string crlf_report =
        "in                  6 bytes,      2 CR/LF,      0 CR,      0 LF\n"
        "out                 6 bytes,      2 CR/LF,      0 CR,      0 LF\n"
        "\n0 specified character deleted in 'in'\n";
    // One line end of each kind, 5 + 5 + 4 = 14 bytes. The lone CR is the very last byte, so r has
    // to settle it at the end of the input, with no following byte to look at.
    const std::string mixed = "dos\r\nunix\nmac\r";
    const std::string mixed_in = "in                 14 bytes,      1 CR/LF,      1 CR,      1 LF\n";
    const std::string none_cut = "\n0 specified character deleted in 'in'\n";
    // Each added byte turns a lone line end into a pair, so the figures can be worked out from the
    // mixed text: l gives 15 bytes with 2 pairs and the CR left over, r gives 15 bytes with 2
    // pairs and the LF left over, and both together give 16 bytes with 3 pairs. The CR line is
    // printed before the LF line although the lone LF comes earlier in the input, so the order of
    // these lines is fixed and does not follow the text.
    const std::vector<Scenario> cases = {
        {"l on CR LF text: unchanged, no conversion line", {"/l", "in", "out"}, {{"in", crlf_text}}, "", 0,
         crlf_report, "", {{"in", crlf_text}, {"out", crlf_text}}},
        {"r on CR LF text: unchanged, no conversion line", {"/r", "in", "out"}, {{"in", crlf_text}}, "", 0,
         crlf_report, "", {{"in", crlf_text}, {"out", crlf_text}}},
        {"l and r on CR LF text: unchanged, no conversion line", {"/lr", "in", "out"}, {{"in", crlf_text}}, "", 0,
         crlf_report, "", {{"in", crlf_text}, {"out", crlf_text}}},
        {"l on all three line ends: the LF alone gets a CR", {"/l", "in", "out"}, {{"in", mixed}}, "", 0,
         mixed_in +
         "out                15 bytes,      2 CR/LF,      1 CR,      0 LF\n" + none_cut +
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
         "", {{"in", mixed}, {"out", "dos\r\nunix\r\nmac\r"}}},
        {"r on all three line ends: the lone CR at the end gets an LF", {"/r", "in", "out"}, {{"in", mixed}}, "", 0,
         mixed_in +
         "out                15 bytes,      2 CR/LF,      0 CR,      1 LF\n" + none_cut +
         "1 CR(0x0d, ^M) processed; same number of LF(^J) added\n",
         "", {{"in", mixed}, {"out", "dos\r\nunix\nmac\r\n"}}},
        {"l and r together: every line end a pair, the CR line first", {"/lr", "in", "out"}, {{"in", mixed}}, "", 0,
         mixed_in +
         "out                16 bytes,      3 CR/LF,      0 CR,      0 LF\n" + none_cut +
         "1 CR(0x0d, ^M) processed; same number of LF(^J) added\n"
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
         "", {{"in", mixed}, {"out", "dos\r\nunix\r\nmac\r\n"}}},
        {"a byte cut between CR and LF: a pair on the output side, nothing added", {"/lr/x41", "in", "out"},
         {{"in", "a\rA\n"}}, "", 1,
         "in                  4 bytes,      0 CR/LF,      1 CR,      1 LF\n"
         "out                 3 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", "a\rA\n"}, {"out", "a\r\n"}}},
        {"l on a CR LF line and an LF line: only the LF line gets a CR", {"/l", "m.txt", "out"},
         {{"m.txt", "one\r\ntwo\n"}}, "", 0,
         "m.txt               9 bytes,      1 CR/LF,      0 CR,      1 LF\n"
         "out                10 bytes,      2 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character deleted in 'm.txt'\n"
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
         "", {{"m.txt", "one\r\ntwo\n"}, {"out", "one\r\ntwo\r\n"}}},
        {"l with nothing to convert prints no conversion line", {"/l", "in", "out"}, {{"in", "abc"}}, "", 0,
         "in                  3 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 3 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character deleted in 'in'\n",
         "", {{"in", "abc"}, {"out", "abc"}}},
        {"r with nothing to convert prints no conversion line", {"/r", "in", "out"}, {{"in", "a\nb\n"}}, "", 0,
         "in                  4 bytes,      0 CR/LF,      0 CR,      2 LF\n"
         "out                 4 bytes,      0 CR/LF,      0 CR,      2 LF\n"
         "\n0 specified character deleted in 'in'\n",
         "", {{"in", "a\nb\n"}, {"out", "a\nb\n"}}},
        {"without an output the figures are those that would be written", {"/lr", "in"}, {{"in", mixed}}, "", 0,
         mixed_in +
         "(NULL)             16 bytes,      3 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character found in 'in'\n"
         "1 CR(0x0d, ^M) processed; same number of LF(^J) added\n"
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
         "", {{"in", mixed}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Summary, PerCodeCountsInByteOrder) {
    // 7F is met first but listed after 1B.
    const std::string text = "\x7f\x1b\x1b.\x1b\n";
    // The list comes last, after a blank line of its own, and names just the codes that were cut,
    // each as two upper-case hexadecimal digits. Its counts add up to the number in the sentence:
    // 3 + 1 = 4 in the first row and 1 + 2 = 3 in the second. Bytes added by a conversion are not
    // part of them. In the first row 6 bytes lose 4 and gain one CR, which leaves 3.
    const std::vector<Scenario> cases = {
        {"v after the conversion line, a blank line first", {"/vl/x1b/x7f", "in", "out"}, {{"in", text}}, "", 1,
         "in                  6 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "out                 3 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n4 specified characters deleted in 'in'\n"
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n"
         "\n"
         "1Bh countered 3\n"
         "7Fh countered 1\n",
         "", {{"in", text}, {"out", ".\r\n"}}},
        // FFh is the last code listed, however many conversions were made.
        {"v with r: the list ends at FFh", {"/vr/x41/xff", "in", "out"}, {{"in", "A\rB\xff\xff\r\n"}}, "", 1,
         "in                  7 bytes,      1 CR/LF,      1 CR,      0 LF\n"
         "out                 5 bytes,      2 CR/LF,      0 CR,      0 LF\n"
         "\n3 specified characters deleted in 'in'\n"
         "1 CR(0x0d, ^M) processed; same number of LF(^J) added\n"
         "\n"
         "41h countered 1\n"
         "FFh countered 2\n",
         "", {{"in", "A\rB\xff\xff\r\n"}, {"out", "\r\nB\r\n"}}},
        {"v with nothing cut still writes the blank line", {"/v", "in", "out"}, {{"in", "ab"}}, "", 0,
         "in                  2 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 2 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character deleted in 'in'\n"
         "\n",
         "", {{"in", "ab"}, {"out", "ab"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

// With @ each cut and each conversion is reported on stderr ahead of the summary, and a blank line
// separates the two parts. A cut line carries a running number, the code, the line counted from 1
// and the offset counted from 0, in decimal and then in hexadecimal. A conversion line has no
// running number and names no line.
TEST(Summary, ActionLinesThenBlankLineThenReport) {
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
    // the b would otherwise become part of the ESC code.
    const std::string mixed = "a\x1b" "b\n\x1b";
    // The 26 leading bytes put ESC at offset 26 and CR at 27, which need a hexadecimal letter: 1A
    // and 1B. The 28 bytes lose one and gain one, so both sides show 28.
    const std::string late = std::string(26, 'x') + "\x1b\r";
    const std::string crlf_lines = "A\r\nA\r\nA\nA";
    // Offsets refer to the input, whatever has been cut or added before. In the x, CR, A, y, CR, A
    // row the second CR is reported at 4, its place in the input. The order of the lines there
    // follows the moment of decision: the CR at 1 is held while the A at 2 is cut, and is settled
    // when y is written, so the cut is reported first. The CR at 4 is settled at the end of the
    // input, after the cut at 5. If the held CR meets an LF instead, no conversion line appears.
    const std::vector<Scenario> cases = {
        {"cut and conversion lines in input order", {"/@l/x1b", "in", "out"}, {{"in", mixed}}, "", 1,
         "1 : 1Bh at 1 th line; 1 (1) th character\n"
         "0Ah at 3 (3) th character : convert LF to CR/LF\n"
         "2 : 1Bh at 2 th line; 4 (4) th character\n"
         "\n"
         "in                  5 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "out                 4 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n2 specified characters deleted in 'in'\n"
         "1 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
         "", {{"in", mixed}, {"out", "ab\r\n"}}},
        {"offsets in upper-case hexadecimal", {"/@r/x1b", "in", "out"}, {{"in", late}}, "", 1,
         "1 : 1Bh at 1 th line; 26 (1A) th character\n"
         "0Dh at 27 (1B) th character : convert CR to CR/LF\n"
         "\n"
         "in                 28 bytes,      0 CR/LF,      1 CR,      0 LF\n"
         "out                28 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n"
         "1 CR(0x0d, ^M) processed; same number of LF(^J) added\n",
         "", {{"in", late}, {"out", std::string(26, 'x') + "\r\n"}}},
        {"every LF starts a line, the LF of a CR LF as well as a lone one", {"/@/x41", "in", "out"},
         {{"in", crlf_lines}}, "", 1,
         "1 : 41h at 1 th line; 0 (0) th character\n"
         "2 : 41h at 2 th line; 3 (3) th character\n"
         "3 : 41h at 3 th line; 6 (6) th character\n"
         "4 : 41h at 4 th line; 8 (8) th character\n"
         "\n"
         "in                  9 bytes,      2 CR/LF,      0 CR,      1 LF\n"
         "out                 5 bytes,      2 CR/LF,      0 CR,      1 LF\n"
         "\n4 specified characters deleted in 'in'\n",
         "", {{"in", crlf_lines}, {"out", "\r\n\r\n\n"}}},
        {"a BEL on the third CR LF line", {"/_@", "d.txt"}, {{"d.txt", "l1\r\nl2\r\nl3 \x07\r\n"}}, "", 1,
         "1 : 07h at 3 th line; 11 (B) th character\n"
         "\n"
         "d.txt              14 bytes,      3 CR/LF,      0 CR,      0 LF\n"
         "(NULL)             13 bytes,      3 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character found in 'd.txt'\n",
         "", {{"d.txt", "l1\r\nl2\r\nl3 \x07\r\n"}}},
        {"a cut LF is on the line it ends", {"/@/x0a", "in", "out"}, {{"in", "a\r\nb\nc"}}, "", 1,
         "1 : 0Ah at 1 th line; 2 (2) th character\n"
         "2 : 0Ah at 2 th line; 4 (4) th character\n"
         "\n"
         "in                  6 bytes,      1 CR/LF,      0 CR,      1 LF\n"
         "out                 4 bytes,      0 CR/LF,      1 CR,      0 LF\n"
         "\n2 specified characters deleted in 'in'\n",
         "", {{"in", "a\r\nb\nc"}, {"out", "a\rbc"}}},
        {"r decides on a CR at the next byte written: the cut between is reported first", {"/@r/x41", "in", "out"},
         {{"in", "x\rAy\rA"}}, "", 1,
         "1 : 41h at 1 th line; 2 (2) th character\n"
         "0Dh at 1 (1) th character : convert CR to CR/LF\n"
         "2 : 41h at 1 th line; 5 (5) th character\n"
         "0Dh at 4 (4) th character : convert CR to CR/LF\n"
         "\n"
         "in                  6 bytes,      0 CR/LF,      2 CR,      0 LF\n"
         "out                 6 bytes,      2 CR/LF,      0 CR,      0 LF\n"
         "\n2 specified characters deleted in 'in'\n"
         "2 CR(0x0d, ^M) processed; same number of LF(^J) added\n",
         "", {{"in", "x\rAy\rA"}, {"out", "x\r\ny\r\n"}}},
        {"a cut byte between CR and LF: no conversion line", {"/@r/x41", "in", "out"}, {{"in", "x\rA\n"}}, "", 1,
         "1 : 41h at 1 th line; 2 (2) th character\n"
         "\n"
         "in                  4 bytes,      0 CR/LF,      1 CR,      1 LF\n"
         "out                 3 bytes,      1 CR/LF,      0 CR,      0 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", "x\rA\n"}, {"out", "x\r\n"}}},
        {"@ with no action still writes the blank line", {"/@", "in", "out"}, {{"in", "ab"}}, "", 0,
         "\n"
         "in                  2 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "out                 2 bytes,      0 CR/LF,      0 CR,      0 LF\n"
         "\n0 specified character deleted in 'in'\n",
         "", {{"in", "ab"}, {"out", "ab"}}},
        {"q with @: the action lines and no summary", {"/q@/x1b", "in", "out"}, {{"in", "a\x1b"}}, "", 1,
         "1 : 1Bh at 1 th line; 1 (1) th character\n", "", {{"in", "a\x1b"}, {"out", "a"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Summary, WideCountsWidenTheirFields) {
    // A million LFs: 7-digit CR/LF and LF figures overflow their 6-character fields.
    const std::string lines(1000000, '\n');
    // Every LF gains a CR, so 1000000 bytes become 2000000. Seven digits still fit the 8-character
    // byte field and leave one blank of padding, while the 6-character line-end fields grow by one
    // and push the rest of the line to the right. No digit may be lost in either case.
    check_scenario({"a million lines converted", {"/l", "in", "out"}, {{"in", lines}}, "", 0,
                    "in            1000000 bytes,      0 CR/LF,      0 CR, 1000000 LF\n"
                    "out           2000000 bytes, 1000000 CR/LF,      0 CR,      0 LF\n"
                    "\n0 specified character deleted in 'in'\n"
                    "1000000 LF(0x0a, ^J) processed; same number of CR(^M) added\n",
                    "", {{"in", lines}, {"out", repeated("\r\n", 1000000)}}});
}

TEST(Summary, NineDigitByteCountWidensTheByteField) {
    // A sparse file of 100000000 zero bytes costs no disk and little time to read.
    TempDir dir;
    write_file(dir.file("big"), "");
    // Growing an empty file fills it with zero bytes, so /x00 cuts all of it and the output side
    // shows 0 bytes. check_scenario is not used here because it would hold the whole content in
    // memory as the expected files before and after.
    std::filesystem::resize_file(dir.file("big"), 100000000);
    const RunResult r = run_vok({"/v/x00", "big"}, dir.path());
    // An exit status keeps the low 8 bits, and 100000000 is 256 times 390625, so a status taken
    // straight from the count would arrive as 0. The expected 1 tells the two apart.
    EXPECT_EQ(r.status, 1);
    // Nine digits are one more than the byte field holds, so the figures of the first line stand
    // one place further right than those of the second.
    EXPECT_EQ(r.err,
              "big          100000000 bytes,      0 CR/LF,      0 CR,      0 LF\n"
              "(NULL)              0 bytes,      0 CR/LF,      0 CR,      0 LF\n"
              "\n100000000 specified characters found in 'big'\n"
              "\n"
              "00h countered 100000000\n");
    EXPECT_EQ(r.out, "");
}

// Each side counts its bytes in the order they stand, so the output line of a
// run holds the figures that the written file has as an input of its own.
TEST(Summary, OutputFiguresAreThoseOfTheWrittenFile) {
    // The figures are kept apart from the names because the output figures are used twice: in the
    // report of the converting run and in the report of a second run that reads the written file.
    struct Case {
        std::string option;
        std::string input;
        std::string output;
        std::string in_figures;   // the input line after its name column
        std::string out_figures;  // the output line after its name column
        std::string rest;         // the standard error after the two lines
        int status;
    };
    // The two figure lines already end in a newline, so the one at the start here produces the
    // blank line before the sentence.
    const std::string none_cut = "\n0 specified character deleted in 'in'\n";
    // Both conversion texts start with a blank so that a row can put its count in front, as in "2"
    // + lf_line.
    const std::string lf_line = " LF(0x0a, ^J) processed; same number of CR(^M) added\n";
    const std::string cr_line = " CR(0x0d, ^M) processed; same number of LF(^J) added\n";
    // option, input, output, input figures, output figures, the rest of stderr, status
    const std::vector<Case> cases = {
        {"/l", "\r\n", "\r\n", "       2 bytes,      1 CR/LF,      0 CR,      0 LF",
         "       2 bytes,      1 CR/LF,      0 CR,      0 LF", none_cut, 0},
        {"/r", "\r\n", "\r\n", "       2 bytes,      1 CR/LF,      0 CR,      0 LF",
         "       2 bytes,      1 CR/LF,      0 CR,      0 LF", none_cut, 0},
        {"/l", "dos\r\nunix\nmac\rend\n", "dos\r\nunix\r\nmac\rend\r\n",
         "      18 bytes,      1 CR/LF,      1 CR,      2 LF", "      20 bytes,      3 CR/LF,      1 CR,      0 LF",
         none_cut + "2" + lf_line, 0},
        {"/r", "dos\r\nunix\nmac\rend\n", "dos\r\nunix\nmac\r\nend\n",
         "      18 bytes,      1 CR/LF,      1 CR,      2 LF", "      19 bytes,      2 CR/LF,      0 CR,      2 LF",
         none_cut + "1" + cr_line, 0},
        {"/lr", "dos\r\nunix\nmac\rend\n", "dos\r\nunix\r\nmac\r\nend\r\n",
         "      18 bytes,      1 CR/LF,      1 CR,      2 LF", "      21 bytes,      4 CR/LF,      0 CR,      0 LF",
         none_cut + "1" + cr_line + "2" + lf_line, 0},
        {"/vlrx41", "A\r\nA\n", "\r\n\r\n", "       5 bytes,      1 CR/LF,      0 CR,      1 LF",
         "       4 bytes,      2 CR/LF,      0 CR,      0 LF",
         "\n2 specified characters deleted in 'in'\n1" + lf_line + "\n41h countered 2\n", 1},
        // a kanji pair or a UTF-8 sequence stands between the CR before it and the LF after it
        {"/s", "\r\x82\xA0\n", "\r\x82\xA0\n", "       4 bytes,      0 CR/LF,      1 CR,      1 LF",
         "       4 bytes,      0 CR/LF,      1 CR,      1 LF", none_cut, 0},
        {"/j", "\rab\n", "\rab\n", "       4 bytes,      0 CR/LF,      1 CR,      1 LF",
         "       4 bytes,      0 CR/LF,      1 CR,      1 LF", none_cut, 0},
        {"/w", "\r\xE3\x81\x82\n", "\r\xE3\x81\x82\n", "       5 bytes,      0 CR/LF,      1 CR,      1 LF",
         "       5 bytes,      0 CR/LF,      1 CR,      1 LF", none_cut, 0},
        // a cut byte between CR and LF: lone on the input side, a pair on the output side
        {"/x41", "\rA\n", "\r\n", "       3 bytes,      0 CR/LF,      1 CR,      1 LF",
         "       2 bytes,      1 CR/LF,      0 CR,      0 LF", "\n1 specified character deleted in 'in'\n", 1},
    };
    for (const Case& c : cases) {
        // PrintToString shows CR, LF and other control bytes as escapes, which keeps the trace of
        // a failing row readable.
        SCOPED_TRACE(c.option + " on " + testing::PrintToString(c.input));
        TempDir dir;
        write_file(dir.file("in"), c.input);
        const RunResult run = run_vok({c.option, "in", "out"}, dir.path());
        EXPECT_EQ(run.status, c.status);
        // Both names are padded by hand to 13 characters, the 12 of the name column and its
        // separating blank. The figure strings begin with the 8-character byte field, so the parts
        // join into exact lines.
        EXPECT_EQ(run.err, "in           " + c.in_figures + "\nout          " + c.out_figures + "\n" + c.rest);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(dir.file("out")), c.output);
        // The written file now serves as a lone input, which gives one line of figures and status
        // 0. For the row that cuts A from CR, A, LF, the first run reports a pair on its output
        // side, and this run must find the same pair in the 2 bytes of the file. Counting the
        // output from the input's line ends would give 1 CR and 1 LF and fail here.
        const RunResult again = run_vok({"out"}, dir.path());
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "out          " + c.out_figures + "\n");
    }
}
