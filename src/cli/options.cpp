#include "cli/options.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "filter/cut_tables.hpp"
#include "shared/fatal.hpp"

namespace vok {

namespace {

// The usage text, one line a slot, ended by an empty slot.
const char* const usage_lines[] = {
    "Title: vok v" VOK_VERSION "\n",
    "Usage: vok [options] [input_file [output_file]] [options]\n",
    "\n",
    "Options) specified in argument which begins with either '/' or '-'\n",
    "    i : input from stdin        l : convert LF(0x0a, ^J) to CR/LF\n",
    "    o : output to stdout        r : convert CR(0x0d, ^M) to CR/LF\n",
    "    j : mask for  JIS kanji     n : show only number of processed\n",
    "    s : mask for SJIS kanji     p : show table of chars to be cut\n",
    "    u : mask for  EUC kanji     q : act without message, so quiet\n",
    "    w : mask for UTF-8 text\n",
    "    e : cut escape sequences whole\n",
    "    d : convert CR/LF to LF\n",
    "    --in-place : clean each named file in place\n",
    "    -- : every later word is a file name\n",
    "    _ : delete control code     v : verbose report for each chars\n",
    "  xhh : code <hh> to be cut     @ : verbose report at each action\n",
    "       (same as 0xhh)           h : display this\n",
    "cf)\n",
    "  filename begins with neither '/' nor '-'\n",
    "  'control code' means [00-1F, 7F, FF]  except 09, 0A, 0D, 1B\n",
    "ex)\n",
    "  vok /xars \\app\\_pm\\bin    ;select only visibles and adjust EOLs\n",
    "  vok /ou \\tmp\\a | less     ;select and view only visibles of 'a'\n",
    nullptr,
};

constexpr int USAGE_ASKED_FOR = 0;
constexpr int USAGE_AFTER_A_MISTAKE = 1;

// Writes the usage text to the standard error stream and ends the process:
// with status 0 when the user asked for it, 1 when a mistake brought it, so
// that a check that never read its input cannot pass.
[[noreturn]] void print_usage(int status) {
    for (const char* const* line = usage_lines; *line != nullptr; ++line) std::fputs(*line, stderr);
    end_process(status);
}

// The mask letters: the kanji mode each chooses, the table it puts in force,
// and whether it also cuts ESC in mask_table (utf8_table cuts ESC already).
struct MaskLetter {
    char letter;
    KanjiMode mode;
    const CutTable* table;
    bool cuts_escape;
};
const MaskLetter mask_letters[] = {
    {'j', KanjiMode::jis, &mask_table, false},
    {'s', KanjiMode::sjis, &mask_table, true},
    {'u', KanjiMode::euc, &mask_table, true},
    {'w', KanjiMode::utf8, &utf8_table, false},
};

constexpr long max_code = 0xFF;

bool is_option_word(const char* word) { return word[0] == '/' || word[0] == '-'; }

// The value of a hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Ends the run for the undefined letter at `rest` of an option word. A word
// with a / past its first character is most often a path that names nothing,
// so a second line says how to give it.
[[noreturn]] void undefined_option(const char* word, const char* rest) {
    if (std::strchr(word + 1, '/') == nullptr) fail_pair("undefined option : ", rest);
    std::fprintf(stderr, "undefined option : %s\n", rest);
    fail("a word that begins with / or - holds options; put -- before a file name");
}

// A word that names an existing file, folder or link (a dangling one too) was
// meant as that name, as scripts pass "$PWD/x" or a path from find; reading
// its letters as options would run something else and could pass for a clean
// check. Refused before any letter of it is read.
void refuse_existing_path(const char* word) {
    struct stat st;
    if (lstat(word, &st) != 0) return;
    fail_pair(word,
              " exists, but a word that begins with / or - holds options;"
              " name it by a relative path, or give it to i with <");
}

// Only these words ask for the usage text; an h met in any other word (the
// h of /home) brings it as a mistake.
bool asks_for_help(const char* word) {
    for (const char* help : {"-h", "/h", "--help", "-help"}) {
        if (std::strcmp(word, help) == 0) return true;
    }
    return false;
}

// Reads a code number that starts right after the x or 0 letter at `letter`
// of an option word, marks it, and returns where scanning of the word resumes.
// Blanks, a sign and a 0x prefix are taken even when no digit follows. A
// value outside 00..FF is refused as an undefined option; the value saturates
// so that no run of digits overflows it.
const char* read_code_number(const char* word, const char* letter) {
    const char* p = letter + 1;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    long value = 0;
    for (int digit; (digit = hex_digit_value(*p)) >= 0; ++p) {
        if (value <= max_code) value = value * 16 + digit;
    }
    if (value > max_code || (negative && value != 0)) undefined_option(word, letter);
    mark_code(static_cast<int>(value));
    return p;
}

const MaskLetter* mask_letter(char c) {
    for (const MaskLetter& m : mask_letters) {
        if (m.letter == c) return &m;
    }
    return nullptr;
}

void choose_mask(const MaskLetter& m) {
    run_options.kanji_mode = m.mode;
    run_options.active_table = m.table;
    if (m.cuts_escape) mark_escape_in_mask();
}

// Applies the letter at `p` of `word` and returns where scanning resumes.
const char* apply_option_letter(const char* word, const char* p) {
    RunOptions& o = run_options;
    switch (*p) {
        case '-': case '/': break;
        case '@': o.report_actions = true; break;
        case 'v': o.report_codes = true; break;
        case 'q': o.quiet = true; break;
        case 'p': o.show_table = true; break;
        case 'o': o.to_stdout = true; o.quiet = true; break;
        case 'n': o.count_only = true; break;
        case 'r': o.convert_cr = true; break;
        case 'l': o.convert_lf = true; break;
        case 'd': o.convert_crlf = true; break;
        case 'e': o.cut_escapes = true; mark_code(ESC); break;
        case 'i': o.from_stdin = true; break;
        case 'h': print_usage(asks_for_help(word) ? USAGE_ASKED_FOR : USAGE_AFTER_A_MISTAKE);
        case '_': o.active_table = &control_table; break;
        case 'x': case '0': return read_code_number(word, p);
        default: {
            const MaskLetter* m = mask_letter(*p);
            if (m == nullptr) undefined_option(word, p);
            choose_mask(*m);
        }
    }
    return p + 1;
}

void apply_option_word(const char* word) {
    for (const char* p = word + 1; *p != '\0';) p = apply_option_letter(word, p);
}

// The names of an in-place run, in order, room for every word of the command
// line; run_options points at them. Made with the C library's allocator, so
// that the program needs no C++ runtime library, whose loading alone would
// double its memory.
const char** in_place_names = nullptr;
int in_place_count = 0;

void make_room_for_names(int words) {
    std::free(in_place_names);
    in_place_names = static_cast<const char**>(std::malloc(sizeof(const char*) * static_cast<std::size_t>(words)));
    if (in_place_names == nullptr) fail("no memory for the file names");
    in_place_count = 0;
}

// Assigns a file-name word to the input or the output side. A name that
// would replace the output name given before is a mistake: it would be
// neither read nor written. In place, every name is a file of its own.
void take_file_name(const char* word) {
    RunOptions& o = run_options;
    if (o.in_place) {
        if (o.input_name == nullptr) o.input_name = word;
        in_place_names[in_place_count++] = word;
        return;
    }
    if (o.output_name != nullptr) print_usage(USAGE_AFTER_A_MISTAKE);
    if (!o.from_stdin && o.input_name == nullptr) {
        o.input_name = word;
    } else {
        o.output_name = word;
    }
}

// Writes the version to the standard output and ends the process; a version
// that cannot be written is a failure, as any other output is.
[[noreturn]] void print_version() {
    std::fputs("vok " VOK_VERSION "\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("write error happend");
    end_process(0);
}

// An absent name counts as length 0.
std::size_t name_length(const char* name) { return name == nullptr ? 0 : std::strlen(name); }

const char* const end_of_options = "--";
const char* const in_place_word = "--in-place";

// --in-place counts wherever it stands before --, so that the names before
// it are files to clean too and not the input and output of one run.
bool asks_in_place(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], end_of_options) != 0; ++i) {
        if (std::strcmp(argv[i], in_place_word) == 0) return true;
    }
    return false;
}

// What the words read so far were.
struct WordTally {
    int names = 0;
    int option_words = 0;  // -- aside
    bool options_ended = false;
};

// Takes one word: a file name, --version, --, --in-place or an option word.
void take_word(const char* word, WordTally& tally) {
    if (tally.options_ended || !is_option_word(word)) {
        take_file_name(word);
        ++tally.names;
        return;
    }
    if (std::strcmp(word, "--version") == 0) print_version();
    if (std::strcmp(word, end_of_options) == 0) {
        tally.options_ended = true;
        return;
    }
    ++tally.option_words;
    if (std::strcmp(word, in_place_word) == 0) return;  // taken before the words are read
    refuse_existing_path(word);
    apply_option_word(word);
}

}  // namespace

void parse_command_line(int argc, char** argv) {
    RunOptions& o = run_options;
    o.active_table = &base_table;
    if (argc < 2) print_usage(USAGE_AFTER_A_MISTAKE);
    o.in_place = asks_in_place(argc, argv);
    make_room_for_names(argc);
    WordTally tally;
    for (int i = 1; i < argc; ++i) take_word(argv[i], tally);
    if (!o.from_stdin && o.input_name == nullptr) print_usage(USAGE_AFTER_A_MISTAKE);
    // In place, each file is both sides; the standard streams have no part.
    if (o.in_place && (o.from_stdin || o.to_stdout)) print_usage(USAGE_AFTER_A_MISTAKE);
    o.in_place_names = in_place_names;
    o.in_place_count = in_place_count;
    // The statistics line alone needs a command line of one file name, -- aside.
    o.stats_only = tally.names == 1 && tally.option_words == 0;
    o.output_enabled = o.to_stdout || o.output_name != nullptr || o.in_place;
    o.long_names = name_length(o.input_name) > 12 || name_length(o.output_name) > 12;
}

}  // namespace vok
