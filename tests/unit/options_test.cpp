// options.cpp, the command line: code numbers, file names, table choice, usage and undefined options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shared/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "test_files.hpp"
#include "unit_support.hpp"
#include "usage_text.hpp"

namespace {

using namespace vok_test;

std::string shown(const char* name) { return name == nullptr ? "(absent)" : "\"" + std::string(name) + "\""; }

const char* table_name(const vok::CutTable* t) {
    if (t == &vok::base_table) return "base_table";
    if (t == &vok::control_table) return "control_table";
    if (t == &vok::mask_table) return "mask_table";
    if (t == &vok::utf8_table) return "utf8_table";
    return "(unknown)";
}

void expect_options(const vok::RunOptions& expected) {
    const vok::RunOptions& got = vok::run_options;
    EXPECT_EQ(got.report_actions, expected.report_actions) << "report_actions";
    EXPECT_EQ(got.report_codes, expected.report_codes) << "report_codes";
    EXPECT_EQ(got.quiet, expected.quiet) << "quiet";
    EXPECT_EQ(got.from_stdin, expected.from_stdin) << "from_stdin";
    EXPECT_EQ(got.to_stdout, expected.to_stdout) << "to_stdout";
    EXPECT_EQ(got.output_enabled, expected.output_enabled) << "output_enabled";
    EXPECT_EQ(got.convert_cr, expected.convert_cr) << "convert_cr";
    EXPECT_EQ(got.convert_lf, expected.convert_lf) << "convert_lf";
    EXPECT_EQ(got.show_table, expected.show_table) << "show_table";
    EXPECT_EQ(got.stats_only, expected.stats_only) << "stats_only";
    EXPECT_EQ(got.count_only, expected.count_only) << "count_only";
    EXPECT_EQ(got.long_names, expected.long_names) << "long_names";
    EXPECT_EQ(static_cast<int>(got.kanji_mode), static_cast<int>(expected.kanji_mode)) << "kanji_mode";
    EXPECT_STREQ(table_name(got.active_table), table_name(expected.active_table)) << "active_table";
    EXPECT_EQ(shown(got.input_name), shown(expected.input_name)) << "input_name";
    EXPECT_EQ(shown(got.output_name), shown(expected.output_name)) << "output_name";
}

// The tables as they stand before any option edits them.
struct TableSnapshot {
    vok::CutTable base, control, mask, utf8;
};

TableSnapshot current_tables() { return {vok::base_table, vok::control_table, vok::mask_table, vok::utf8_table}; }

// Every entry must be its start value, or 1 when marked (and mask ESC when a mask set it).
void expect_tables(const TableSnapshot& start, const std::vector<int>& marked, bool esc_masked) {
    struct Pair {
        const char* name;
        const vok::CutTable& now;
        const vok::CutTable& before;
        bool is_mask;
    };
    const Pair tables[] = {{"base_table", vok::base_table, start.base, false},
                           {"control_table", vok::control_table, start.control, false},
                           {"mask_table", vok::mask_table, start.mask, true},
                           {"utf8_table", vok::utf8_table, start.utf8, false}};
    for (const Pair& t : tables) {
        for (int v = 0; v < 256; ++v) {
            const bool is_marked = std::find(marked.begin(), marked.end(), v) != marked.end();
            const bool masked_esc = t.is_mask && esc_masked && v == vok::ESC;
            const int expected = (t.before.entry[v] != 0 || is_marked || masked_esc) ? 1 : 0;
            EXPECT_EQ(t.now.entry[v], expected) << t.name << " entry " << std::hex << v;
        }
    }
}

using O = vok::RunOptions;
using Fields = std::function<void(O&)>;  // applied to the default record

// The fields a row expects to differ from the defaults, each named.
Fields input(const char* name) {
    return [=](O& o) { o.input_name = name; };
}
Fields output(const char* name) {
    return [=](O& o) { o.output_name = name; };
}
Fields mode(vok::KanjiMode kanji_mode, const vok::CutTable* table) {
    return [=](O& o) {
        o.kanji_mode = kanji_mode;
        o.active_table = table;
    };
}
Fields table(const vok::CutTable* t) {
    return [=](O& o) { o.active_table = t; };
}
// The flags that are set: flags(&O::quiet, &O::count_only).
template <typename... Flags>
Fields flags(Flags... set) {
    return [=](O& o) { ((o.*set = true), ...); };
}
template <typename... Setters>
Fields expect(Setters... setters) {
    return [=](O& o) { (setters(o), ...); };
}

struct ParseCase {
    std::vector<std::string> words;
    Fields differs;
    std::vector<int> marked;  // codes marked in all three tables
    bool esc_masked;          // mask_table's ESC entry set by s or u
};

// Parses the words and holds the whole record and all three tables against the case.
// Names in the expected record are compared as texts, so they may point anywhere.
void check_parse(const ParseCase& c) {
    SCOPED_TRACE(joined(c.words));
    reset_state();
    const TableSnapshot start = current_tables();
    if (!parsed(c.words)) return;
    O expected;
    expected.active_table = &vok::base_table;
    c.differs(expected);
    expect_options(expected);
    expect_tables(start, c.marked, c.esc_masked);
}

class Parser : public InProcessTest {};

// Parses in a death-test child, where the process must really end.
void parse_and_exit(const std::vector<std::string>& words) {
    vok::set_exit_routine(exit_for_real);
    parse(words);
    std::exit(99);  // parsing returned: neither status the cases expect
}

using M = vok::KanjiMode;

TEST_F(Parser, CodeNumberReaderMarksAndResumesScanning) {
    const Fields input_a = input("a");
    const Fields quiet_a = expect(input("a"), flags(&O::quiet));
    // words, the record's fields that differ from the defaults, codes marked, mask ESC set
    const std::vector<ParseCase> cases = {
        // the a is a digit, the r and s are letters again
        {{"/xars", "a", "b"}, expect(input("a"), output("b"), flags(&O::output_enabled, &O::convert_cr),
                                     mode(M::sjis, &vok::mask_table)), {0x0A}, true},
        {{"/x", "a"}, input_a, {0x00}, false},
        {{"/x+q", "a"}, quiet_a, {0x00}, false},
        {{"/x-q", "a"}, quiet_a, {0x00}, false},
        {{"/x0Xq", "a"}, quiet_a, {0x00}, false},
        {{"/x0x", "a"}, input_a, {0x00}, false},
        {{"/0x1b", "a"}, input_a, {0x00, 0x1B}, false},
        {{"/01b", "a"}, input_a, {0x1B}, false},
        {{"/x00x1b", "a"}, input_a, {0x00, 0x1B}, false},
        {{"/x \t 41q", "a"}, quiet_a, {0x41}, false},
        {{"/x\t0x7f", "a"}, input_a, {0x7F}, false},
        {{"/xAb", "a"}, input_a, {0xAB}, false},
        {{"/x09", "a"}, input_a, {0x09}, false},
        {{"/x19", "a"}, input_a, {0x19}, false},
        {{"/x9f", "a"}, input_a, {0x9F}, false},
        {{"/x99", "a"}, input_a, {0x99}, false},
        {{"/09", "a"}, input_a, {0x09}, false},
        {{"/xcD", "a"}, input_a, {0xCD}, false},
        {{"/x0XfF", "a"}, input_a, {0xFF}, false},
        {{"/x+41", "a"}, input_a, {0x41}, false},
        {{"/x00000000000000000041", "a"}, input_a, {0x41}, false},
        {{"/x-0", "a"}, input_a, {0x00}, false},
        {{"/x-000", "a"}, input_a, {0x00}, false},
        {{"/x1b/x7f", "a"}, input_a, {0x1B, 0x7F}, false},
        {{"/x1b", "-x7f", "a"}, input_a, {0x1B, 0x7F}, false},
        // @ comes right before A and is no digit but a letter of its own
        {{"/x@", "a"}, expect(input("a"), flags(&O::report_actions)), {0x00}, false},
        {{"-q-v", "a"}, expect(input("a"), flags(&O::quiet, &O::report_codes)), {}, false},
        // marked in every table, whichever is in force before or after
        {{"/_x41", "a"}, expect(input("a"), table(&vok::control_table)), {0x41}, false},
        {{"/x41j", "a"}, expect(input("a"), mode(M::jis, &vok::mask_table)), {0x41}, false},
    };
    for (const ParseCase& c : cases) check_parse(c);
}

TEST_F(Parser, OptionLettersSetTheirFlags) {
    // words, the record's fields that differ from the defaults, codes marked, mask ESC set
    const std::vector<ParseCase> cases = {
        {{"/@vqnrl", "a"}, expect(input("a"), flags(&O::report_actions, &O::report_codes, &O::quiet, &O::count_only,
                                                     &O::convert_cr, &O::convert_lf)), {}, false},
        {{"/o", "a"}, expect(input("a"), flags(&O::to_stdout, &O::quiet, &O::output_enabled)), {}, false},
        {{"/pi"}, flags(&O::show_table, &O::from_stdin), {}, false},
    };
    for (const ParseCase& c : cases) check_parse(c);
}

TEST_F(Parser, FileNameRuleAssignsInputAndOutput) {
    const std::string name12 = "abcdefgh.txt";
    const std::string name13 = "abcdefghi.txt";
    ASSERT_EQ(name12.size(), 12u);
    ASSERT_EQ(name13.size(), 13u);
    const auto in_out = [](const char* in, const char* out) {
        return expect(input(in), output(out), flags(&O::output_enabled));
    };
    const Fields a_b_to_stdout = expect(input("a"), output("b"), flags(&O::to_stdout, &O::quiet, &O::output_enabled));
    // words, the record's fields that differ from the defaults, codes marked, mask ESC set
    const std::vector<ParseCase> cases = {
        {{"a", "b"}, in_out("a", "b"), {}, false},
        {{"", "b"}, in_out("", "b"), {}, false},
        {{"/i", "a"}, expect(output("a"), flags(&O::from_stdin, &O::output_enabled)), {}, false},
        {{"a", "/i", "b"}, expect(input("a"), output("b"), flags(&O::from_stdin, &O::output_enabled)), {}, false},
        // the name stays the input name although the input is the standard input
        {{"a", "/i"}, expect(input("a"), flags(&O::from_stdin)), {}, false},
        {{"a", "b", "/i"}, expect(input("a"), output("b"), flags(&O::from_stdin, &O::output_enabled)), {}, false},
        // o after both names: no usage text
        {{"a", "b", "/o"}, a_b_to_stdout, {}, false},
        // o first: the second name is still taken; only a third brings the usage text
        {{"/o", "a", "b"}, a_b_to_stdout, {}, false},
        // after i and o the first name goes to the output side
        {{"/i/o", "a"}, expect(output("a"), flags(&O::from_stdin, &O::to_stdout, &O::quiet, &O::output_enabled)), {},
         false},
        {{"a"}, expect(input("a"), flags(&O::stats_only)), {}, false},
        {{"/q", "a"}, expect(input("a"), flags(&O::quiet)), {}, false},
        // one word, but i clears stats_only
        {{"/i"}, flags(&O::from_stdin), {}, false},
        {{name12, "b"}, in_out("abcdefgh.txt", "b"), {}, false},
        {{name13, "b"}, expect(in_out("abcdefghi.txt", "b"), flags(&O::long_names)), {}, false},
        {{"a", name12}, in_out("a", "abcdefgh.txt"), {}, false},
        {{"a", name13}, expect(in_out("a", "abcdefghi.txt"), flags(&O::long_names)), {}, false},
        {{name13}, expect(input("abcdefghi.txt"), flags(&O::stats_only, &O::long_names)), {}, false},
    };
    for (const ParseCase& c : cases) check_parse(c);
}

TEST_F(Parser, KanjiLettersChooseModeAndTable) {
    const auto chosen = [](vok::KanjiMode kanji_mode, const vok::CutTable* t) {
        return expect(input("a"), output("b"), flags(&O::output_enabled), mode(kanji_mode, t));
    };
    // words, mode and table chosen, codes marked, mask ESC set
    const std::vector<ParseCase> cases = {
        {{"/j", "a", "b"}, chosen(M::jis, &vok::mask_table), {}, false},
        {{"/s", "a", "b"}, chosen(M::sjis, &vok::mask_table), {}, true},
        {{"/u", "a", "b"}, chosen(M::euc, &vok::mask_table), {}, true},
        {{"/s_", "a", "b"}, chosen(M::sjis, &vok::control_table), {}, true},
        {{"/u/j", "a", "b"}, chosen(M::jis, &vok::mask_table), {}, true},
        {{"/j", "a", "b", "/s"}, chosen(M::sjis, &vok::mask_table), {}, true},
        {{"/_j", "a", "b"}, chosen(M::jis, &vok::mask_table), {}, false},
        {{"/_", "a", "b"}, chosen(M::none, &vok::control_table), {}, false},
        {{"/j/x1b", "a", "b"}, chosen(M::jis, &vok::mask_table), {0x1B}, false},
        // w leaves mask_table's ESC alone: utf8_table cuts ESC from the start
        {{"/w", "a", "b"}, chosen(M::utf8, &vok::utf8_table), {}, false},
        {{"/w_", "a", "b"}, chosen(M::utf8, &vok::control_table), {}, false},
        {{"/sw", "a", "b"}, chosen(M::utf8, &vok::utf8_table), {}, true},
        {{"/wj", "a", "b"}, chosen(M::jis, &vok::mask_table), {}, false},
        {{"/wx80", "a", "b"}, chosen(M::utf8, &vok::utf8_table), {0x80}, false},
    };
    for (const ParseCase& c : cases) check_parse(c);
}

// A POSIX extended regex that matches exactly this text and nothing around it.
std::string exactly(const std::string& text) {
    std::string re = "^";
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) re += '\\';
        re += ch;
    }
    return re + "$";
}

TEST_F(Parser, UsageTextEndsWithZeroWhenAskedForAndOneAfterAMistake) {
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    // words that bring the usage text, status
    const std::vector<Case> cases = {
        // asked for: the word is exactly one of the four help words
        {{"/h", "a", "b"}, 0},
        {{"a", "b", "/h"}, 0},
        {{"-h"}, 0},
        {{"--help"}, 0},
        {{"-help"}, 0},
        {{"/h", "a", "b", "c"}, 0},  // the h comes before the third name
        // an h in any other word is met as a letter: the usage text at once, as a mistake
        {{"/hz"}, 1},  // h stops the reading before the z
        {{"/_h", "a"}, 1},
        {{"a", "/qh"}, 1},
        {{"/hh"}, 1},
        {{"/h/"}, 1},
        {{"--h"}, 1},
        {{"/help"}, 1},
        {{"--helps"}, 1},
        {{"-x41h"}, 1},
        {{"/usr/share/vok-no-such-file"}, 1},  // u, s, r, /, s, then the h of share
        // no input
        {{}, 1},
        {{"/x41"}, 1},
        {{"/p"}, 1},
        {{"/q"}, 1},
        // a name that would replace the output name
        {{"a", "b", "c"}, 1},
        {{"a", "b", "c", "d"}, 1},
        {{"/i", "a", "b"}, 1},
        {{"a", "/i", "b", "c"}, 1},
        {{"/o", "a", "b", "c"}, 1},
        {{"/i/o", "a", "b"}, 1},
        {{"/i", "a", "/o", "b"}, 1},
        {{"/o", "a", "b", "c", "/h"}, 1},  // the third name comes first
    };
    const std::string pattern = exactly(usage_text);
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(c.status), pattern);
    }
}

// The version goes to the standard output, so the death test's standard error stays empty.
TEST_F(Parser, VersionWordPrintsTheVersionOnceTheWordsBeforeItAreRead) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    };
    // words, status, the whole stderr
    const std::vector<Case> cases = {
        {{"--version"}, 0, ""},
        {{"/q", "a", "b", "--version", "/z"}, 0, ""},
        {{"/qz", "--version"}, 1, "undefined option : z\n"},
        {{"/o", "a", "b", "c", "--version"}, 1, usage_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(c.status), exactly(c.err));
    }
}

// A word that begins with / or - and names something that exists was meant as
// that name: it is refused before any of its letters is read, whatever they are.
TEST_F(Parser, AWordThatNamesAnExistingPathIsRefusedBeforeItsLetters) {
    TempDir dir;
    write_file(dir.file("in.txt"), "text\n");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    make_symlink(dir.file("nowhere"), dir.file("dangling"));
    const std::string file = dir.file("in.txt");
    const auto refused = [](const std::string& word) {
        return word + " exists, but a word that begins with / or - holds options; name it by a relative path, or give "
                      "it to i with <\n";
    };
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    };
    // words, status, the whole stderr
    const std::vector<Case> cases = {
        {{"/_", file}, 1, refused(file)},
        {{file, "out"}, 1, refused(file)},
        {{"a", dir.file("sub")}, 1, refused(dir.file("sub"))},
        {{"a", dir.file("sub") + "/"}, 1, refused(dir.file("sub") + "/")},
        {{"a", dir.file("dangling")}, 1, refused(dir.file("dangling"))},
        {{"/"}, 1, refused("/")},
        // a path through a folder and back is still one existing name
        {{"a", dir.file("sub/../in.txt")}, 1, refused(dir.file("sub/../in.txt"))},
        // words are taken in turn: what comes before the path ends the run first
        {{"/qz", file}, 1, "undefined option : z\n"},
        {{file, "/qz"}, 1, refused(file)},
        {{"a", "b", "c", file}, 1, usage_text},
        {{"/h", file}, 0, usage_text},
        {{file, "/h"}, 1, refused(file)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(c.status), exactly(c.err));
    }
}

TEST_F(Parser, UndefinedOptionQuotesTheRestOfTheWord) {
    struct Case {
        std::vector<std::string> words;
        std::string rest;
    };
    const std::string forty_digits(40, '1');
    // words, the rest of the word the message quotes
    const std::vector<Case> cases = {
        {{"/qz", "a"}, "z"},
        {{"/X1b", "a"}, "X1b"},
        {{"/Q", "a"}, "Q"},
        {{"a", "/zh"}, "zh"},
        {{"/x100"}, "x100"},
        {{"/x-1", "a"}, "x-1"},
        {{"/x-ff", "a"}, "x-ff"},
        {{"/x1ff", "a"}, "x1ff"},
        {{"/0100", "a"}, "0100"},
        {{"/x" + forty_digits, "a"}, "x" + forty_digits},
        {{"/qx100v", "a"}, "x100v"},
        {{"/0x100", "a"}, "x100"},  // the 0 reads nothing, the x reads 100
        {{"/x 100", "a"}, "x 100"},
        {{"/0XfF", "a"}, "XfF"},  // only a 0 after the letter starts a prefix
        {{"/xff0", "a"}, "xff0"},  // the value keeps growing past FF
        // the characters right after 9, F and f and right before a are no digits
        {{"/x:", "a"}, ":"},
        {{"/x9:", "a"}, ":"},
        {{"/xG", "a"}, "G"},
        {{"/xg", "a"}, "g"},
        {{"/x`", "a"}, "`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(1),
                    exactly("undefined option : " + c.rest + "\n"));
    }
}

class EscapeAndCrlfLetters : public InProcessTest {};

TEST_F(EscapeAndCrlfLetters, EMarksEscInEveryTable) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"/e", "a"}, {"/je", "a"}, {"/ej", "a"}, {"/_e", "a"}, {"/we", "a"}, {"/e", "/w", "a"}}) {
        SCOPED_TRACE(joined(words));
        reset_state();
        if (!parsed(words)) continue;
        EXPECT_TRUE(vok::run_options.cut_escapes);
        for (const vok::CutTable* table : {&vok::base_table, &vok::control_table, &vok::mask_table, &vok::utf8_table}) {
            EXPECT_EQ(table->entry[vok::ESC], 1);
        }
    }
}

// e and d are hexadecimal digits, so after an x they are part of the number.
TEST_F(EscapeAndCrlfLetters, AfterAnXTheyAreDigits) {
    reset_state();
    if (!parsed({"/xd", "a"})) return;
    EXPECT_FALSE(vok::run_options.convert_crlf);
    EXPECT_EQ(vok::base_table.entry[vok::CR], 1);
    reset_state();
    if (!parsed({"/x1b/de", "a"})) return;
    EXPECT_TRUE(vok::run_options.convert_crlf);
    EXPECT_TRUE(vok::run_options.cut_escapes);
    reset_state();
    CapturedStderr messages;
    int status = -1;
    try {
        parse({"/x1be", "a"});
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(messages.text(), "undefined option : x1be\n");
}

// A / past the first character of the word (most often a path that names
// nothing) brings a second line, how to give a file name.
TEST_F(Parser, AnUndefinedOptionWithASlashLaterInItsWordSaysHowToGiveAName) {
    const std::string hint = "a word that begins with / or - holds options; put -- before a file name\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // words, the whole stderr
    const std::vector<Case> cases = {
        {{"/_", "/nosuch/path"}, "undefined option : ch/path\n" + hint},
        {{"/srv/wwz", "a"}, "undefined option : z\n" + hint},
        {{"-x41/zq", "a"}, "undefined option : zq\n" + hint},
        {{"/x100/", "a"}, "undefined option : x100/\n" + hint},
        {{"-tmp-file", "a"}, "undefined option : tmp-file\n"},
        {{"/qz", "a"}, "undefined option : z\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(1), exactly(c.err));
    }
}

// --in-place before -- makes every name a file to clean, wherever the names
// stand; after --, it is a name itself.
TEST_F(Parser, InPlaceTakesEveryNameAndDashDashEndsTheOptions) {
    struct Case {
        std::vector<std::string> words;
        bool in_place;
        std::vector<std::string> names;  // in place: all names; else the input and the output name
    };
    // words, in place, names
    const std::vector<Case> cases = {
        {{"--in-place", "/_", "a", "b", "c", "d"}, true, {"a", "b", "c", "d"}},
        {{"a", "b", "c", "--in-place"}, true, {"a", "b", "c"}},
        {{"--in-place", "--", "-a", "/b", "--"}, true, {"-a", "/b", "--"}},
        {{"--", "--in-place", "b"}, false, {"--in-place", "b"}},
        {{"/_", "--", "-a"}, false, {"-a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        reset_state();
        if (!parsed(c.words)) continue;
        const vok::RunOptions& o = vok::run_options;
        EXPECT_EQ(o.in_place, c.in_place);
        std::vector<std::string> names;
        if (o.in_place) {
            for (int i = 0; i < o.in_place_count; ++i) names.push_back(o.in_place_names[i]);
            EXPECT_TRUE(o.output_enabled);
            EXPECT_FALSE(o.stats_only);
        } else {
            for (const char* name : {o.input_name, o.output_name}) {
                if (name != nullptr) names.push_back(name);
            }
        }
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
