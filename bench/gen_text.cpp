// Writes a benchmark input to standard output: gen_text KIND MIB, where KIND
// is one of:
//   crlf      ASCII lines, most ending in CR/LF and the rest in LF, with a few
//             ESC sequences, BEL and FF bytes
//   lf        ASCII lines ending in LF
//   sjis      Japanese lines in Shift_JIS, ending in CR/LF
//   euc       the same lines in EUC-JP
//   jis       the same lines in ISO-2022-JP (JIS), half-width katakana made
//             full-width, which that encoding lacks
//   utf8      the same lines in UTF-8
//   esc       ASCII lines like crlf's with an ESC every 4 to 8 bytes
//   controls  random bytes, each one that the control preset cuts, no line ends
//   log       a coloured log: LF lines of words with an SGR or OSC escape
//             sequence every 24 bytes on average
//   random    random bytes, every value alike
//   words     LF lines of short words, a space every 5 bytes on average
//   latin1    ASCII lines ending in LF in which 5 % of the bytes are C0-FF, the
//             accented letters of Latin-1 text (each a stray byte as UTF-8)
// A 1 MiB block from a fixed-seed generator is repeated MIB times; each block
// of lines ends at a line end, so the repeats join cleanly and every run of
// the benchmark reads the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

std::uint64_t seed = 12345;

// A value in [0, n) from a linear congruential generator.
unsigned rnd(unsigned n) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return static_cast<unsigned>((seed >> 8) % n);
}

const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;:!?()-_'\"/\t";
constexpr unsigned alphanumerics = 62;

std::string ascii_line() {
    const unsigned n = 10 + rnd(110);
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += letters[rnd(static_cast<unsigned>(letters.size()))];
    return s;
}

// A JIS X 0208 code (row j1, cell j2) in Shift_JIS.
void append_sjis(std::string& s, unsigned j1, unsigned j2) {
    const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    const unsigned s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    s += static_cast<char>(s1);
    s += static_cast<char>(s2);
}

// A code point below U+10000 in UTF-8.
void append_utf8(std::string& s, unsigned u) {
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// No formula gives the ideograph that JIS X 0208 puts at a place, so the UTF-8
// text takes one of the same block for each place, spread over U+4E00 to
// U+9DA7 so that every lead byte from E4 to E9 occurs, as in real text.
unsigned kanji_code_point(unsigned j1, unsigned j2) { return 0x4E00 + ((j1 - 0x30) * 94 + (j2 - 0x21)) * 7; }

enum class Encoding { sjis, euc, jis, utf8 };

// A JIS X 0208 code in the encoding, in JIS after the shift into it.
void append_kanji(std::string& s, Encoding encoding, unsigned j1, unsigned j2) {
    switch (encoding) {
        case Encoding::sjis: append_sjis(s, j1, j2); break;
        case Encoding::euc:
            s += static_cast<char>(j1 | 0x80);
            s += static_cast<char>(j2 | 0x80);
            break;
        case Encoding::jis:
            s += static_cast<char>(j1);
            s += static_cast<char>(j2);
            break;
        case Encoding::utf8: break;
    }
}

// Mostly level-1 kanji, then hiragana, letters and digits, and half-width
// katakana. The draws do not depend on the encoding, so every kind holds the
// same characters in the same order (JIS, the katakana made full-width).
std::string japanese_line(Encoding encoding) {
    const unsigned n = 10 + rnd(50);
    std::string s;
    bool shifted = false;  // JIS: in the two-byte set
    const auto shift = [&](bool two_byte) {
        if (encoding != Encoding::jis || shifted == two_byte) return;
        s += two_byte ? "\x1b$B" : "\x1b(B";
        shifted = two_byte;
    };
    for (unsigned i = 0; i < n; ++i) {
        const unsigned r = rnd(100);
        if (r < 65) {  // level-1 kanji
            const unsigned row = 0x30 + rnd(0x1F);
            const unsigned cell = 0x21 + rnd(0x5E);
            shift(true);
            if (encoding == Encoding::utf8) {
                append_utf8(s, kanji_code_point(row, cell));
            } else {
                append_kanji(s, encoding, row, cell);
            }
        } else if (r < 80) {  // hiragana
            const unsigned cell = 0x21 + rnd(0x53);
            shift(true);
            if (encoding == Encoding::utf8) {
                append_utf8(s, 0x3041 + (cell - 0x21));
            } else {
                append_kanji(s, encoding, 0x24, cell);
            }
        } else if (r < 92) {
            const char letter = letters[rnd(alphanumerics)];
            shift(false);
            s += letter;
        } else {  // half-width katakana
            const unsigned b = 0xA1 + rnd(0x3F);
            shift(true);
            if (encoding == Encoding::utf8) {
                append_utf8(s, 0xFF61 + (b - 0xA1));
            } else if (encoding == Encoding::sjis) {
                s += static_cast<char>(b);
            } else if (encoding == Encoding::euc) {
                s += '\x8e';
                s += static_cast<char>(b);
            } else {
                append_kanji(s, encoding, 0x25, 0x21 + (b - 0xA1) % 0x56);
            }
        }
    }
    shift(false);
    return s;
}

void insert_at_random(std::string& line, const char* text) {
    line.insert(rnd(static_cast<unsigned>(line.size())), text);
}

std::string crlf_line(unsigned line_no) {
    std::string line = ascii_line();
    if (line_no % 40 == 7) {
        insert_at_random(line, "\x1b[1m");
        line += "\x1b[0m";
    }
    if (line_no % 150 == 3) insert_at_random(line, "\a");
    if (line_no % 400 == 9) insert_at_random(line, "\f");
    line += rnd(10) < 6 ? "\r\n" : "\n";
    return line;
}

// A line in which every 4th to 8th byte is an ESC: the densest cutting that
// real text sees, so the per-cut path of a loop is timed, not its fast path.
std::string esc_line() {
    std::string line = ascii_line();
    for (std::size_t at = 3 + rnd(5); at < line.size(); at += 4 + rnd(5)) line.insert(at, 1, '\x1b');
    line += rnd(10) < 6 ? "\r\n" : "\n";
    return line;
}

// The bytes that the control preset cuts: 00-08, 0B, 0C, 0E-1A, 1C-1F, 7F, FF
// (the control codes but TAB, LF, CR and ESC).
std::string controls_block() {
    std::string set;
    for (unsigned c = 0; c < 0x20; ++c) {
        if (c != 0x09 && c != 0x0A && c != 0x0D && c != 0x1B) set += static_cast<char>(c);
    }
    set += '\x7f';
    set += '\xff';
    std::string block;
    while (block.size() < block_size) block += set[rnd(static_cast<unsigned>(set.size()))];
    return block;
}

// The escape sequences of a coloured log: mostly SGR, now and then an OSC
// (a window title ended by BEL, a hyperlink ended by ESC \\).
const char* log_sequence() {
    static const char* const sgr[] = {"\x1b[0m", "\x1b[1m", "\x1b[31m", "\x1b[1;32m", "\x1b[38;5;208m", "\x1b[2;37m"};
    static const char* const osc[] = {"\x1b]0;build\x07", "\x1b]8;;https://example.org/log\x1b\\"};
    if (rnd(10) != 0) return sgr[rnd(6)];
    return osc[rnd(2)];
}

// A log line: a sequence, then words up to 16 to 32 bytes after its start,
// the next sequence, and so on, 3 or 4 of them a line.
std::string log_line() {
    std::string line;
    for (unsigned n = 3 + rnd(2); n > 0; --n) {
        const std::size_t start = line.size();
        line += log_sequence();
        const std::size_t next = start + 16 + rnd(17);
        while (line.size() < next) line += letters[rnd(alphanumerics)];
        if (n > 1) line += ' ';
    }
    return line + "\n";
}

std::string words_line() {
    std::string line;
    for (unsigned n = 8 + rnd(10); n > 0; --n) {
        for (unsigned k = 1 + rnd(7); k > 0; --k) line += static_cast<char>('a' + rnd(26));
        line += n > 1 ? " " : "\n";
    }
    return line;
}

// ASCII letters, signs and spaces, and 1 byte in 20 one of C0-FF.
std::string latin1_line() {
    std::string line;
    for (unsigned n = 10 + rnd(110); n > 0; --n) {
        line += rnd(20) == 0 ? static_cast<char>(0xC0 + rnd(64)) : letters[rnd(static_cast<unsigned>(letters.size()))];
    }
    return line + "\n";
}

std::string random_block() {
    std::string block;
    while (block.size() < block_size) block += static_cast<char>(rnd(256));
    return block;
}

std::string line_of(const std::string& kind, unsigned line_no) {
    if (kind == "crlf") return crlf_line(line_no);
    if (kind == "esc") return esc_line();
    if (kind == "lf") return ascii_line() + "\n";
    if (kind == "log") return log_line();
    if (kind == "words") return words_line();
    if (kind == "latin1") return latin1_line();
    const Encoding encoding = kind == "sjis"  ? Encoding::sjis
                              : kind == "euc" ? Encoding::euc
                              : kind == "jis" ? Encoding::jis
                                              : Encoding::utf8;
    return japanese_line(encoding) + "\r\n";
}

std::string make_block(const std::string& kind) {
    if (kind == "controls") return controls_block();
    if (kind == "random") return random_block();
    const bool lf_lines = kind == "lf" || kind == "log" || kind == "words" || kind == "latin1";
    const std::string end = lf_lines ? "\n" : "\r\n";
    std::string block;
    for (unsigned line_no = 0;; ++line_no) {
        const std::string line = line_of(kind, line_no);
        if (block.size() + line.size() > block_size - 2) break;
        block += line;
    }
    block.append(block_size - end.size() - block.size(), 'x');
    return block + end;
}

const char* const kinds[] = {"crlf", "lf", "sjis", "euc", "jis", "utf8", "esc",
                             "controls", "log", "random", "words", "latin1"};

}  // namespace

int main(int argc, char** argv) {
    char* rest = nullptr;
    const long mib = argc == 3 ? std::strtol(argv[2], &rest, 10) : 0;
    const std::string kind = argc == 3 ? argv[1] : "";
    bool known = false;
    for (const char* k : kinds) known = known || kind == k;
    if (!known || mib < 1 || *rest != '\0') {
        std::fputs("usage: gen_text crlf|lf|sjis|euc|jis|utf8|esc|controls|log|random|words|latin1 MIB\n", stderr);
        return 2;
    }
    const std::string block = make_block(kind);
    for (long i = 0; i < mib; ++i) {
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
    }
    return std::fclose(stdout) != 0 ? 1 : 0;
}
