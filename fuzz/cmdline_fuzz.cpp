// Fuzzes the command line: arbitrary argument words into parse_command_line.
// The parser may end the run only through the usage text (status 0 when asked
// for, else 1), the version (status 0) or an "undefined option : " message
// (status 1); anything else aborts.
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

bool is_one_of_words(const char* name, const Words& w) {
    for (char* word : w.argv) {
        if (word != nullptr && word == name) return true;
    }
    return false;
}

// The message must name the rest of some option word, from a character after its first.
bool names_rest_of_a_word(const std::string& rest, const Words& w) {
    for (std::size_t i = 1; i + 1 < w.argv.size(); ++i) {
        const std::string word = w.argv[i];
        if (word.size() > rest.size() && word.compare(word.size() - rest.size(), rest.size(), rest) == 0 &&
            (word[0] == '/' || word[0] == '-')) {
            return true;
        }
    }
    return false;
}

bool is_usage_text(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return text.rfind("Title: vok v", 0) == 0 && lines == 21;
}

void check_exit(const ProcessEnded& e, const std::string& text, const Words& w) {
    if (e.status == 0) {
        // h, or --version, which writes to the standard output alone.
        check(text.empty() || is_usage_text(text), "status 0 without the usage text or the version");
        return;
    }
    check(e.status == 1, "exit status neither 0 nor 1");
    if (is_usage_text(text)) return;
    const std::string prefix = "undefined option : ";
    check(text.rfind(prefix, 0) == 0, "status 1 without the usage text or an undefined-option message");
    check(text.size() > prefix.size() + 1 && text.back() == '\n', "message not ended by a newline");
    // The rest of the word may itself hold newlines, so it is matched whole,
    // once the hint line for a word that names an existing file is taken off.
    std::string message = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    for (std::size_t i = 1; i + 1 < w.argv.size(); ++i) {
        const std::string hint_line = "\n" + std::string(w.argv[i]) +
                                      " exists, but a word that begins with / or - holds options; name it by a "
                                      "relative path, or give it to i with <";
        if (message.size() > hint_line.size() &&
            message.compare(message.size() - hint_line.size(), hint_line.size(), hint_line) == 0) {
            message.resize(message.size() - hint_line.size());
            break;
        }
    }
    const bool named = names_rest_of_a_word(message, w);
    check(named, "message does not quote the rest of an option word");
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

void check_parsed(const std::string& text, const Words& w) {
    const vok::RunOptions& o = vok::run_options;
    check(text.empty(), "parser wrote to stderr without ending the run");
    check(o.from_stdin || o.input_name != nullptr, "no input and no usage text");
    check(o.input_name == nullptr || is_one_of_words(o.input_name, w), "input name is not an argument word");
    check(o.output_name == nullptr || is_one_of_words(o.output_name, w), "output name is not an argument word");
    check(o.output_enabled == (o.to_stdout || o.output_name != nullptr), "output_enabled derived wrongly");
    check(!o.to_stdout || o.quiet, "o without quiet");
    check(is_known_table(o.active_table), "active table unknown");
    const auto mode = static_cast<std::size_t>(o.kanji_mode);
    check(mode < vok::KANJI_MODES, "kanji mode out of range");
    check(!o.cut_escapes || vok::base_table.entry[vok::ESC] == 1, "e without ESC marked");
    check_tables();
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
        check_exit(e, captured.text(), w);
        return 0;
    }
    check_parsed(captured.text(), w);
    return 0;
}
