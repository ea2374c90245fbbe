// Fuzzes the command line: arbitrary argument words into parse_command_line,
// held against a model of the rules written again here: words are read in
// turn; --version prints the version; -- makes every later word a file name;
// --in-place anywhere before -- makes every file name a file to clean; a
// word that begins with / or - and names an existing path is refused with
// one line before its letters are read; otherwise its letters are read, a
// code number after x or 0, until an undefined letter ("undefined option : "
// and the rest of the word, and a second line when a / stands past the
// word's first character) or an h (the usage text, status 0 only in -h, /h,
// --help and -help); a file name that would replace the output name, no
// input at the end, or --in-place with i or o brings the usage text with
// status 1. Any other outcome aborts.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"
#include "filter_kit.hpp"
#include "usage_text.hpp"

namespace {

constexpr std::size_t max_words = 64;

using vok_test::CapturedStderr;
using vok_test::ProcessEnded;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "cmdline invariant broken: %s\n", what);
    std::abort();
}

// Each word is its own allocation of exactly its length + 1, so a read past
// its end is caught by the address checker.
struct Words {
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
};

Words split_words(const std::uint8_t* data, std::size_t size) {
    Words w;
    auto add = [&w](const std::uint8_t* begin, std::size_t len) {
        std::unique_ptr<char[]> word(new char[len + 1]);
        std::memcpy(word.get(), begin, len);
        word[len] = '\0';
        w.argv.push_back(word.get());
        w.storage.push_back(std::move(word));
    };
    static char program_name[] = "vok";
    w.argv.push_back(program_name);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size && w.argv.size() <= max_words; ++i) {
        if (i == size || data[i] == 0) {
            if (i < size || i > start) add(data + start, i - start);
            start = i + 1;
        }
    }
    w.argv.push_back(nullptr);
    return w;
}

// What the rules say a command line leaves: the run ended with this status
// and standard error, or it parsed to these names and stream flags.
struct Expected {
    bool ends = false;
    int status = 0;
    std::string err;
    const char* input_name = nullptr;
    const char* output_name = nullptr;
    bool from_stdin = false;
    bool to_stdout = false;
    bool in_place = false;
    std::vector<const char*> in_place_names;
};

Expected ended(int status, std::string err) {
    Expected e;
    e.ends = true;
    e.status = status;
    e.err = std::move(err);
    return e;
}

bool is_help_word(const std::string& word) {
    return word == "-h" || word == "/h" || word == "--help" || word == "-help";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The index after a code number that starts after the x or 0 at `at`, or
// npos when the value lies outside 00..FF.
std::size_t end_of_code(const std::string& word, std::size_t at) {
    std::size_t p = at + 1;
    while (p < word.size() && (word[p] == ' ' || word[p] == '\t')) ++p;
    bool negative = false;
    if (p < word.size() && (word[p] == '+' || word[p] == '-')) negative = word[p++] == '-';
    if (p + 1 < word.size() && word[p] == '0' && (word[p + 1] == 'x' || word[p + 1] == 'X')) p += 2;
    long value = 0;
    for (; p < word.size() && hex_value(word[p]) >= 0; ++p) {
        if (value <= 0xFF) value = value * 16 + hex_value(word[p]);
    }
    return value > 0xFF || (negative && value != 0) ? std::string::npos : p;
}

Expected undefined(const std::string& word, std::size_t p) {
    const char* const hint = "a word that begins with / or - holds options; put -- before a file name\n";
    const bool slash_later = word.find('/', 1) != std::string::npos;
    return ended(1, "undefined option : " + word.substr(p) + "\n" + (slash_later ? hint : ""));
}

Expected expected_outcome(const Words& w) {
    const std::size_t words = w.argv.size() - 2;
    if (words == 0) return ended(1, vok_test::usage_text);
    Expected e;
    for (std::size_t i = 1; i <= words && std::string(w.argv[i]) != "--"; ++i) {
        if (std::string(w.argv[i]) == "--in-place") e.in_place = true;
    }
    bool options_ended = false;
    for (std::size_t i = 1; i <= words; ++i) {
        char* const arg = w.argv[i];
        const std::string word = arg;
        if (options_ended || word.empty() || (word[0] != '/' && word[0] != '-')) {
            if (e.in_place) {
                if (e.input_name == nullptr) e.input_name = arg;
                e.in_place_names.push_back(arg);
                continue;
            }
            if (e.output_name != nullptr) return ended(1, vok_test::usage_text);
            (!e.from_stdin && e.input_name == nullptr ? e.input_name : e.output_name) = arg;
            continue;
        }
        if (word == "--version") return ended(0, "");
        if (word == "--") {
            options_ended = true;
            continue;
        }
        if (word == "--in-place") continue;
        struct stat st;
        if (lstat(arg, &st) == 0) {
            return ended(1, word + " exists, but a word that begins with / or - holds options; name it by a "
                                   "relative path, or give it to i with <\n");
        }
        for (std::size_t p = 1; p < word.size();) {
            const char c = word[p];
            if (c == 'h') return ended(is_help_word(word) ? 0 : 1, vok_test::usage_text);
            if (c == 'x' || c == '0') {
                const std::size_t next = end_of_code(word, p);
                if (next == std::string::npos) return undefined(word, p);
                p = next;
                continue;
            }
            if (c == 'i') e.from_stdin = true;
            if (c == 'o') e.to_stdout = true;
            if (std::strchr("-/@vqpnrl_jsuwioed", c) == nullptr) return undefined(word, p);
            ++p;
        }
    }
    if (!e.from_stdin && e.input_name == nullptr) return ended(1, vok_test::usage_text);
    if (e.in_place && (e.from_stdin || e.to_stdout)) return ended(1, vok_test::usage_text);
    return e;
}

bool is_known_table(const vok::CutTable* t) {
    return t == &vok::base_table || t == &vok::control_table || t == &vok::mask_table || t == &vok::utf8_table;
}

// A code marked once is marked in all four tables; no entry holds anything but 0 or 1.
void check_tables() {
    for (int v = 0; v < 256; ++v) {
        const unsigned base = vok::base_table.entry[v];
        const unsigned control = vok::control_table.entry[v];
        const unsigned mask = vok::mask_table.entry[v];
        const unsigned utf8 = vok::utf8_table.entry[v];
        check(base <= 1 && control <= 1 && mask <= 1 && utf8 <= 1, "table entry not 0 or 1");
        check(base == 0 || (control == 1 && mask == 1 && utf8 == 1), "marked code missing from a table");
    }
}

void check_parsed(const std::string& text, const Expected& want) {
    const vok::RunOptions& o = vok::run_options;
    check(!want.ends, "the run went on where the rules end it");
    check(text.empty(), "parser wrote to stderr without ending the run");
    check(o.input_name == want.input_name, "input name is not the word the rules give");
    check(o.output_name == want.output_name, "output name is not the word the rules give");
    check(o.from_stdin == want.from_stdin, "i not taken as the rules say");
    check(o.to_stdout == want.to_stdout, "o not taken as the rules say");
    check(o.in_place == want.in_place, "--in-place not taken as the rules say");
    check(o.in_place_count == static_cast<int>(want.in_place_names.size()), "not every name is a file to clean");
    for (int i = 0; i < o.in_place_count; ++i) {
        check(o.in_place_names[i] == want.in_place_names[static_cast<std::size_t>(i)], "a file to clean is not the word");
    }
    check(o.output_enabled == (o.to_stdout || o.output_name != nullptr || o.in_place), "output_enabled derived wrongly");
    check(!o.to_stdout || o.quiet, "o without quiet");
    check(is_known_table(o.active_table), "active table unknown");
    const auto mode = static_cast<std::size_t>(o.kanji_mode);
    check(mode < vok::KANJI_MODES, "kanji mode out of range");
    check(!o.cut_escapes || vok::base_table.entry[vok::ESC] == 1, "e without ESC marked");
    check_tables();
}

void check_exit(const ProcessEnded& e, const std::string& text, const Expected& want) {
    check(want.ends, "the run ended where the rules go on");
    check(e.status == want.status, "exit status is not the one the rules give");
    check(text == want.err, "standard error is not what the rules give");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vok::set_exit_routine(vok_test::throw_instead_of_exit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok_test::reset_state();
    Words w = split_words(data, size);
    const int argc = static_cast<int>(w.argv.size() - 1);
    CapturedStderr captured;
    try {
        vok::parse_command_line(argc, w.argv.data());
    } catch (const ProcessEnded& e) {
        check_exit(e, captured.text(), expected_outcome(w));
        return 0;
    }
    check_parsed(captured.text(), expected_outcome(w));
    return 0;
}
