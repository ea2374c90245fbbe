#include "filter/filter_loop.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/options.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"

namespace vok {

namespace {

// Roles only the loop looks at, beside those of the byte step.
constexpr ByteRole ROLE_END = 0x08;              // EOF: the input has ended or failed
constexpr ByteRole ROLE_MAY_BEGIN_PAIR = 0x10;   // a pair's first byte in the kanji mode in force

// The role of each byte value in this run, at the value + 1 so that EOF (-1)
// has an entry of its own; assigned when the loop starts.
ByteRole byte_roles[257];

void assign_byte_roles(const CutTable& table, KanjiMode mode) {
    byte_roles[0] = ROLE_END;
    for (int v = 0; v < 256; ++v) {
        ByteRole role = table.entry[v] != 0 ? ROLE_CUT : 0;
        if (v == CR) role |= ROLE_CR;
        if (v == LF) role |= ROLE_LF;
        if (begins_pair(mode, v)) role |= ROLE_MAY_BEGIN_PAIR;
        byte_roles[v + 1] = role;
    }
}

ByteRole role_of(long c) { return (byte_roles + 1)[c]; }

// The loop for one kanji mode and option set. A byte that may begin a pair
// reads the next byte ahead: a pair takes both, otherwise the byte ahead
// starts the next step, as if pushed back. Every other byte is read only when
// its step begins: reading it ahead and pushing it back would change no
// output, count or message, since nothing decides on it before its step.
template <KanjiMode MODE, StepFlags FLAGS>
void filter_loop(std::FILE* input, std::FILE* output) {
    LoopCounters k = load_counters();
    long c1 = getc_unlocked(input);
    for (;;) {
        const ByteRole role = role_of(c1);
        if (MODE != KanjiMode::none && (role & ROLE_MAY_BEGIN_PAIR)) {
            const long c2 = getc_unlocked(input);
            // c1 begins a pair, so the byte ahead decides whether is_kanji_pair holds.
            if (c2 != EOF && ends_pair(MODE, static_cast<int>(c2))) {
                pass_pair<FLAGS>(output, static_cast<int>(c1), static_cast<int>(c2), k);
                c1 = getc_unlocked(input);
            } else {
                filter_byte<FLAGS>(output, static_cast<int>(c1), role, k);
                c1 = c2;
            }
            continue;
        }
        if (__builtin_expect(role == 0, 1)) {
            filter_byte<FLAGS>(output, static_cast<int>(c1), 0, k);
        } else if (role & ROLE_END) {
            break;
        } else {
            filter_byte<FLAGS>(output, static_cast<int>(c1), role, k);
        }
        c1 = getc_unlocked(input);
    }
    store_counters(k);
}

using LoopFunction = void (*)(std::FILE* input, std::FILE* output);

template <std::size_t... I>
constexpr std::array<LoopFunction, sizeof...(I)> compile_loops(std::index_sequence<I...>) {
    return {{&filter_loop<static_cast<KanjiMode>(I / STEP_FLAG_SETS), I % STEP_FLAG_SETS>...}};
}

// One loop for each kanji mode and option set, at mode * STEP_FLAG_SETS + flags.
constexpr auto compiled_loops = compile_loops(std::make_index_sequence<KANJI_MODES * STEP_FLAG_SETS>{});

}  // namespace

void run_filter_loop() {
    const RunOptions& o = run_options;
    assign_byte_roles(*o.active_table, o.kanji_mode);
    const auto mode = static_cast<std::size_t>(o.kanji_mode);
    compiled_loops[mode * STEP_FLAG_SETS + step_flags_in_force()](input_stream, output_stream);
    // An input that fails to read must not pass for one that ended.
    if (std::ferror(input_stream)) fail("read error happened");
}

}  // namespace vok
