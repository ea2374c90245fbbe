// Real UTF-8 text through the UTF-8 mask: every well-formed sequence passes
// whole although the mask cuts 80-FF, while stray bytes put in between its
// characters (malformed sequences, bytes that begin nothing, controls) are
// cut one byte at a time. The text is checked by the C library's converter,
// so the places the strays go are known to be character boundaries.
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"
#include "text_encoding.hpp"

using namespace vok_test;

namespace {

const std::string bom = "\xEF\xBB\xBF";

// A byte-order mark, three-byte Japanese, two-byte Latin, four-byte emoji, a
// TAB, CR LF and LF line ends, and a last line without an end. The "edges"
// line holds U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFD, U+10000 and
// U+10FFFF, characters at or beside the bounds of the lead ranges, as bytes.
const std::string text = bom +
                         "日本語の文章です。「引用」とカタカナ、ひらがな。\r\n"
                         "Café naïve Müller España Straße\n"
                         "emoji\t😀 🚀 fin\r\n"
                         "edges: \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD "
                         "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\n"
                         "\n"
                         "最後の行、終わり。";

struct Stray {
    const char* name;
    std::string bytes;  // every one of them is cut by the UTF-8 mask
};

// name, bytes
const std::vector<Stray> strays = {
    {"lone continuation 80", "\x80"},
    {"lone continuation BF", "\xBF"},
    {"C0, which begins only overlong forms", "\xC0"},
    {"C1", "\xC1"},
    {"F5, past the last lead", "\xF5"},
    {"FF", "\xFF"},
    {"E3 81, a three-byte sequence cut short", "\xE3\x81"},
    {"F0 9F 98, an emoji cut short", "\xF0\x9F\x98"},
    {"ED A0 80, a surrogate", "\xED\xA0\x80"},
    {"E0 80 80, an overlong NUL", "\xE0\x80\x80"},
    {"E0 9F BF, the highest overlong three-byte form", "\xE0\x9F\xBF"},
    {"F0 8F BF BF, the highest overlong four-byte form", "\xF0\x8F\xBF\xBF"},
    {"F4 90 80 80, past U+10FFFF", "\xF4\x90\x80\x80"},
    {"ESC", "\x1b"},
    {"BEL", "\x07"},
    {"DEL", "\x7f"},
};

// The number of characters the C library reads in `bytes`, or -1 when it finds them malformed.
long code_points(const std::string& bytes) {
    const std::optional<std::string> utf32 = converted(bytes, "UTF-32LE", "UTF-8");
    return utf32 ? static_cast<long>(utf32->size() / 4) : -1;
}

// The text cut into characters, each held against the C library's reading.
std::vector<std::string> text_characters() {
    const std::vector<std::string> pieces = utf8_characters(text);
    EXPECT_EQ(code_points(text), static_cast<long>(pieces.size()));
    std::set<std::size_t> lengths;
    for (const std::string& piece : pieces) {
        EXPECT_EQ(code_points(piece), 1) << testing::PrintToString(piece);
        lengths.insert(piece.size());
    }
    EXPECT_EQ(lengths, (std::set<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(pieces.front(), bom);
    // The compiler must have kept the source's characters in UTF-8.
    EXPECT_EQ(std::string("あ"), "\xE3\x81\x82");
    return pieces;
}

// Before, between and after the pieces, one stray each, taken in turn from
// `put`; never between CR and LF, so the line-end counts stay those of the text.
std::string with_strays(const std::vector<std::string>& pieces, const std::vector<std::string>& put,
                        std::size_t& stray_bytes) {
    std::string dirty;
    std::size_t next = 0;
    stray_bytes = 0;
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        const bool splits_crlf = i > 0 && i < pieces.size() && pieces[i - 1] == "\r" && pieces[i] == "\n";
        if (!splits_crlf) {
            const std::string& stray = put[next++ % put.size()];
            dirty += stray;
            stray_bytes += stray.size();
        }
        if (i < pieces.size()) dirty += pieces[i];
    }
    return dirty;
}

std::vector<std::string> bytes_of(const std::vector<Stray>& list) {
    std::vector<std::string> bytes;
    for (const Stray& s : list) bytes.push_back(s.bytes);
    return bytes;
}

long count_of(const std::string& haystack, const std::string& what) {
    long n = 0;
    for (std::size_t at = haystack.find(what); at != std::string::npos; at = haystack.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

std::string tally_line(const char* name, std::size_t bytes, long crlf, long lf) {
    char line[128];
    std::snprintf(line, sizeof line, "%-12s %8zu bytes, %6ld CR/LF, %6ld CR, %6ld LF\n", name, bytes, crlf, 0L, lf);
    return line;
}

// The whole report of a run from in to out with the line ends of the text, which has no lone CR.
std::string report(std::size_t in_bytes, std::size_t out_bytes, std::size_t cut) {
    const long crlf = count_of(text, "\r\n");
    const long lf = count_of(text, "\n") - crlf;
    return tally_line("in", in_bytes, crlf, lf) + tally_line("out", out_bytes, crlf, lf) + "\n" +
           std::to_string(cut) + " specified character" + (cut >= 2 ? "s" : "") + " deleted in 'in'\n";
}

// The line of a byte that follows these bytes: one more than their LFs, the
// LF of each CR LF included.
long line_after(const std::string& bytes) { return count_of(bytes, "\n") + 1; }

// The index of the piece that begins the line after the n-th LF (n from 1).
std::size_t line_start(const std::vector<std::string>& pieces, int n) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i] == "\n" && --n == 0) return i + 1;
    }
    ADD_FAILURE() << "the text has too few lines";
    return pieces.size();
}

// Byte c of the input, at the 0-based offset, cut as the count-th.
std::string action_line(std::size_t count, unsigned char c, long line, std::size_t offset) {
    char out[128];
    std::snprintf(out, sizeof out, "%zu : %02Xh at %ld th line; %zu (%zX) th character\n", count, c, line, offset,
                  offset);
    return out;
}

// What control_table cuts: 00-08, 0B, 0C, 0E-1A, 1C-1F, 7F and FF.
bool control_cut(unsigned char c) {
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F) ||
           c == 0x7F || c == 0xFF;
}

}  // namespace

TEST(Utf8Text, CleanTextPassesUnchanged) {
    // Only well-formed text must come through whole.
    text_characters();
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"file to file", {"/w", "in", "out"}, {{"in", text}}, "", 0, report(text.size(), text.size(), 0), "",
         {{"in", text}, {"out", text}}},
        {"stdin to stdout: o silences the summary", {"/iow"}, {}, text, 0, "", text, {}},
        {"bare count from stdin", {"/niw"}, {}, text, 0, "0\n", "", {}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Utf8Text, EachStrayIsCutWithAllItsBytesAndNothingElse) {
    const std::vector<std::string> pieces = text_characters();
    for (const Stray& stray : strays) {
        SCOPED_TRACE(stray.name);
        std::size_t stray_bytes = 0;
        const std::string dirty = with_strays(pieces, {stray.bytes}, stray_bytes);
        // Before every character, after the last, and so before the end of input as well.
        ASSERT_GT(stray_bytes, 100 * stray.bytes.size());
        check_scenario({"file to file, bare count", {"/nw", "in", "out"}, {{"in", dirty}}, "", 1,
                        std::to_string(stray_bytes) + "\n", "", {{"in", dirty}, {"out", text}}});
        check_scenario({"stdin to stdout", {"/iow"}, {}, dirty, 1, "", text, {}});
    }
}

TEST(Utf8Text, AllStraysInTurnWithTheFullSummary) {
    const std::vector<std::string> pieces = text_characters();
    std::size_t stray_bytes = 0;
    const std::string dirty = with_strays(pieces, bytes_of(strays), stray_bytes);
    check_scenario({"every stray in turn", {"/w", "in", "out"}, {{"in", dirty}}, "", 1,
                    report(dirty.size(), text.size(), stray_bytes), "", {{"in", dirty}, {"out", text}}});
}

TEST(Utf8Text, ActionLinesNameEachCutByteWhereItWasPut) {
    const std::vector<std::string> pieces = text_characters();
    // After the mark, at the start of the line after the first CR LF (line 2),
    // at the start of the line after the first lone LF (line 3), and at the
    // very end, where the input ends inside the sequence.
    const struct {
        std::size_t before_piece;
        std::string bytes;
    } placed[] = {
        {1, "\xED\xA0\x80"},
        {line_start(pieces, 1), "\x1b"},
        {line_start(pieces, 2), "\xF4\x90\x80\x80"},
        {pieces.size(), "\xE3\x81"},
    };
    std::string dirty;
    std::string lines;
    std::size_t cut = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        if (next < std::size(placed) && placed[next].before_piece == i) {
            for (const char c : placed[next].bytes) {
                lines += action_line(++cut, static_cast<unsigned char>(c), line_after(dirty), dirty.size());
                dirty += c;
            }
            ++next;
        }
        if (i < pieces.size()) dirty += pieces[i];
    }
    ASSERT_EQ(next, std::size(placed));
    ASSERT_EQ(cut, 10u);
    check_scenario({"@ with w", {"/@w", "in", "out"}, {{"in", dirty}}, "", 1,
                    lines + "\n" + report(dirty.size(), text.size(), cut), "", {{"in", dirty}, {"out", text}}});
}

TEST(Utf8Text, ControlTableAfterWKeepsHighStraysAndStillPassesSequences) {
    const std::vector<std::string> pieces = text_characters();
    std::size_t stray_bytes = 0;
    const std::string dirty = with_strays(pieces, bytes_of(strays), stray_bytes);
    std::vector<std::string> kept_strays;
    for (const Stray& stray : strays) {
        std::string kept;
        for (const char c : stray.bytes) {
            if (!control_cut(static_cast<unsigned char>(c))) kept += c;
        }
        kept_strays.push_back(kept);
    }
    std::size_t kept_bytes = 0;
    const std::string expected = with_strays(pieces, kept_strays, kept_bytes);
    const std::size_t cut = stray_bytes - kept_bytes;
    // FF, BEL and DEL go; ESC and every byte of 80-FE stay.
    ASSERT_GT(cut, 0u);
    ASSERT_GT(kept_bytes, cut);

    // A code chosen with x is cut alone but not inside a sequence: here the
    // three bytes of あ, which come through whole in the UTF-8 mode only.
    const std::string a = "\xE3\x81\x82";
    const std::string chosen = a + "\x81" + "\xE3" + "x" + a + "\n";
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"w_ on the text with every stray", {"/w_", "in", "out"}, {{"in", dirty}}, "", 1,
         report(dirty.size(), expected.size(), cut), "", {{"in", dirty}, {"out", expected}}},
        {"w_ with E3, 81 and 82 chosen", {"/w_/xe3/x81/x82", "in", "out"}, {{"in", chosen}}, "", 1,
         "in                 10 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "out                 8 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n2 specified characters deleted in 'in'\n",
         "", {{"in", chosen}, {"out", a + "x" + a + "\n"}}},
        {"_ without w cuts them in the characters too", {"/_/xe3/x81/x82", "in", "out"}, {{"in", chosen}}, "", 1,
         "in                 10 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "out                 2 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n8 specified characters deleted in 'in'\n",
         "", {{"in", chosen}, {"out", "x\n"}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}

TEST(Utf8Text, ShiftJisMaskBreaksAHiraganaTheUtf8MaskKeeps) {
    // E3 81 is a Shift JIS pair; 82 is then a lead with an LF after it, no
    // trail, so it meets the mask table, which cuts 7F-A0.
    const std::string a_lf = "\xE3\x81\x82\n";
    // name, words, files before, stdin, status, the whole stderr, stdout, files after
    const std::vector<Scenario> cases = {
        {"s", {"/s", "in", "out"}, {{"in", a_lf}}, "", 1,
         "in                  4 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "out                 3 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n1 specified character deleted in 'in'\n",
         "", {{"in", a_lf}, {"out", "\xE3\x81\n"}}},
        {"w", {"/w", "in", "out"}, {{"in", a_lf}}, "", 0,
         "in                  4 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "out                 4 bytes,      0 CR/LF,      0 CR,      1 LF\n"
         "\n0 specified character deleted in 'in'\n",
         "", {{"in", a_lf}, {"out", a_lf}}},
    };
    for (const Scenario& s : cases) check_scenario(s);
}
