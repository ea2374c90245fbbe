// Real Japanese text in Shift_JIS, EUC-JP and ISO-2022-JP, encoded at test
// time by the C library: stray bytes between its characters are cut by the
// matching kanji mask and every two-byte character comes through untouched.
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_vok.hpp"
#include "text_encoding.hpp"

using namespace vok_test;

namespace {

// Kanji, kana, punctuation, ASCII, CR LF and LF, and a last line without an end.
const std::string common_text =
    "日本語の文章です。漢字とかなを含みます。\r\n"
    "ASCII line: vok 1.5 (test) #42, a=b+c;\n"
    "カタカナ・ひらがな「引用」と記号（括弧）\r\n"
    "mixed 混在 text 123\n"
    "\n"
    "最後の行、終わり。";

// Half-width katakana, which ISO-2022-JP cannot carry.
const std::string half_width_text = "ﾊﾝｶｸ ｶﾀｶﾅ text\r\nｱｲｳｴｵ混じり\n";

struct KanjiCase {
    const char* charset;
    std::string option;
    std::string utf8;
    // Bytes the mode cuts that cannot pair with a neighbour at a character boundary.
    std::string strays;
    bool has_escape;  // whether the encoded text holds ESC sequences
};

// charset, option, text, strays, has ESC
const std::vector<KanjiCase> kanji_cases = {
    // s: not SJIS lead bytes (81-9F, E0-FC), all cut by the mask; s cuts ESC too.
    {"SHIFT_JIS", "/s", half_width_text + common_text, "\x07\x08\x0c\x1b\x7f\x80\xa0\xfd\xff", false},
    // u: not EUC first bytes (8E, A1-FE), all cut by the mask; u cuts ESC too.
    {"EUC-JP", "/u", half_width_text + common_text, "\x07\x08\x0c\x1b\x7f\x80\x8f\xa0\xff", false},
    // j: outside 21-7E so they never pair; ESC is kept, so it is no stray here.
    {"ISO-2022-JP", "/j", common_text, "\x07\x08\x0c\x0e\x7f\x80\x9f\xa0\xe0\xff", true},
};

// Feeds `in` (empty: the end of the text) through the converter and returns what it wrote.
std::string convert_step(iconv_t cd, const std::string& in) {
    std::string src = in;
    char out[64];
    char* in_ptr = src.data();
    std::size_t in_left = src.size();
    char* out_ptr = out;
    std::size_t out_left = sizeof out;
    const std::size_t done = in.empty() ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                                        : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << "cannot convert " << testing::PrintToString(in);
    EXPECT_EQ(in_left, 0u);
    return std::string(out, static_cast<std::size_t>(out_ptr - out));
}

// The text encoded one character at a time through one converter, so a shift
// sequence lands at the start of the first character that needs it; the last
// piece is whatever the converter writes at the end (the shift back to ASCII).
std::vector<std::string> encode_by_character(const std::string& utf8, const char* charset) {
    std::vector<std::string> pieces;
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "the C library has no converter to " << charset;
        return pieces;
    }
    for (const std::string& character : utf8_characters(utf8)) pieces.push_back(convert_step(cd, character));
    const std::string ending = convert_step(cd, "");
    if (!ending.empty()) pieces.push_back(ending);
    iconv_close(cd);
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// The pieces with a stray byte before, between and after them, taken in turn
// from `strays`; never between CR and LF, so the line-end counts stay plain.
std::string with_strays(const std::vector<std::string>& pieces, const std::string& strays, long& inserted) {
    std::string text;
    inserted = 0;
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        // A CR piece may start with a shift sequence, so look at its last byte.
        const bool splits_crlf =
            i > 0 && i < pieces.size() && pieces[i - 1].back() == '\r' && pieces[i].front() == '\n';
        if (!splits_crlf) text += strays[static_cast<std::size_t>(inserted++) % strays.size()];
        if (i < pieces.size()) text += pieces[i];
    }
    return text;
}

long count_of(const std::string& text, const std::string& what) {
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// One side's line of the report in the short-name layout.
std::string tally_line(const char* name, std::size_t bytes, long crlf, long lf) {
    char line[128];
    std::snprintf(line, sizeof line, "%-12s %8zu bytes, %6ld CR/LF, %6ld CR, %6ld LF\n", name, bytes, crlf, 0L, lf);
    return line;
}

// The whole report of a run from in to out; the text has no lone CR.
std::string report(const std::string& utf8, std::size_t in_bytes, std::size_t out_bytes, long cut) {
    const long crlf = count_of(utf8, "\r\n");
    const long lf = count_of(utf8, "\n") - crlf;
    return tally_line("in", in_bytes, crlf, lf) + tally_line("out", out_bytes, crlf, lf) + "\n" +
           std::to_string(cut) + " specified character" + (cut >= 2 ? "s" : "") + " deleted in 'in'\n";
}

}  // namespace

TEST(KanjiText, StrayBytesCutAndCharactersKept) {
    for (const KanjiCase& c : kanji_cases) {
        SCOPED_TRACE(c.charset);
        const std::vector<std::string> pieces = encode_by_character(c.utf8, c.charset);
        const std::string clean = joined(pieces);
        ASSERT_FALSE(clean.empty());
        // Character by character must give what one call gives, or the pieces
        // would not be the character boundaries the strays go between.
        ASSERT_EQ(clean, converted(c.utf8, c.charset, "UTF-8").value_or("<no conversion>"));
        ASSERT_EQ(clean.find('\x1b') != std::string::npos, c.has_escape);
        long inserted = 0;
        const std::string dirty = with_strays(pieces, c.strays, inserted);
        ASSERT_GT(inserted, 50);
        check_scenario({std::string(c.charset) + " with strays", {c.option, "in", "out"}, {{"in", dirty}}, "", 1,
                        report(c.utf8, dirty.size(), clean.size(), inserted), "",
                        {{"in", dirty}, {"out", clean}}});
    }
}

TEST(KanjiText, CleanTextPassesUnchanged) {
    for (const KanjiCase& c : kanji_cases) {
        SCOPED_TRACE(c.charset);
        const std::string clean = joined(encode_by_character(c.utf8, c.charset));
        ASSERT_FALSE(clean.empty());
        check_scenario({std::string(c.charset) + " clean", {c.option, "in", "out"}, {{"in", clean}}, "", 0,
                        report(c.utf8, clean.size(), clean.size(), 0), "", {{"in", clean}, {"out", clean}}});
    }
}
