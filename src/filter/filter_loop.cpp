#include "filter/filter_loop.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "filter/byte_step.hpp"
#include "filter/kanji.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok {

namespace {

// Roles only the loop looks at, beside those of the byte step.
constexpr ByteRole ROLE_END = 0x08;   // EOF: the input has ended or failed
constexpr ByteRole ROLE_LEAD = 0x10;  // may begin a multi-byte character in the kanji mode in force
// Begins a three-byte UTF-8 sequence with any continuation byte second: the
// lead of most characters of the texts that need the UTF-8 mask, taken by a
// path that needs no look at utf8_leads.
constexpr ByteRole ROLE_COMMON_LEAD = 0x20;
constexpr ByteRole ROLE_ENDS_PAIR = 0x40;  // may end a pair of the two-byte mode in force

// The roles that a byte taken alone must act on; a byte with none of them is plain.
constexpr ByteRole ROLES_OF_A_STEP = ROLE_CUT | ROLE_CR | ROLE_LF | ROLE_END;

constexpr Utf8Lead common_lead = {3, 0x80, 0xBF - 0x80};

bool is_common_lead(KanjiMode mode, int v) {
    const Utf8Lead& lead = utf8_leads.lead[v];
    return mode == KanjiMode::utf8 && lead.length == common_lead.length &&
           lead.second_first == common_lead.second_first && lead.second_span == common_lead.second_span;
}

// The role of each byte value in this run, at the value + 1 so that EOF (-1)
// has an entry of its own; assigned when the loop starts.
ByteRole byte_roles[257];

void assign_byte_roles(const CutTable& table, KanjiMode mode) {
    byte_roles[0] = ROLE_END;
    for (int v = 0; v < 256; ++v) {
        ByteRole role = table.entry[v] != 0 ? ROLE_CUT : 0;
        if (v == CR) role |= ROLE_CR;
        if (v == LF) role |= ROLE_LF;
        if (begins_character(mode, v)) role |= ROLE_LEAD;
        if (is_common_lead(mode, v)) role |= ROLE_COMMON_LEAD;
        if (ends_pair(mode, v)) role |= ROLE_ENDS_PAIR;
        byte_roles[v + 1] = role;
    }
}

ByteRole role_of(long c) { return (byte_roles + 1)[c]; }

// At a byte that may begin a pair: the byte after it decides. A pair passes
// whole; otherwise the lead goes through the byte step and the byte read
// ahead starts the next step, as if pushed back. Returns the next byte.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline long take_pair(std::FILE* input, std::FILE* output, int lead, ByteRole role,
                                             LoopCounters& k) {
    const long c2 = getc_unlocked(input);
    if (role_of(c2) & ROLE_ENDS_PAIR) {
        pass_whole<FLAGS>(output, k, lead, static_cast<int>(c2));
        return getc_unlocked(input);
    }
    filter_byte<FLAGS>(output, lead, role, k);
    return c2;
}

// At a byte that may begin a UTF-8 sequence: the bytes after it are read one
// at a time while each fits its place. A whole sequence passes; otherwise the
// bytes read so far go through the byte step in turn, and the byte that did
// not fit starts the next step, as if pushed back. The bytes before it fitted
// as continuation bytes, which can begin no sequence, so taking them singly
// loses none. Returns the next byte.
template <StepFlags FLAGS, bool COMMON>
[[gnu::always_inline]] inline long take_utf8_sequence(std::FILE* input, std::FILE* output, int lead, ByteRole role,
                                                      LoopCounters& k) {
    const Utf8Lead rule = COMMON ? common_lead : utf8_leads.lead[static_cast<unsigned char>(lead)];
    const long c2 = getc_unlocked(input);
    if (!is_utf8_second(c2, rule)) {
        filter_byte<FLAGS>(output, lead, role, k);
        return c2;
    }
    const int b2 = static_cast<int>(c2);
    if (rule.length != 2) {
        const long c3 = getc_unlocked(input);
        if (!is_utf8_continuation(c3)) {
            filter_byte<FLAGS>(output, lead, role, k);
            filter_byte<FLAGS>(output, b2, role_of(b2), k);
            return c3;
        }
        const int b3 = static_cast<int>(c3);
        if (__builtin_expect(rule.length == 3, 1)) {
            pass_whole<FLAGS>(output, k, lead, b2, b3);
            return getc_unlocked(input);
        }
        const long c4 = getc_unlocked(input);
        if (!is_utf8_continuation(c4)) {
            filter_byte<FLAGS>(output, lead, role, k);
            filter_byte<FLAGS>(output, b2, role_of(b2), k);
            filter_byte<FLAGS>(output, b3, role_of(b3), k);
            return c4;
        }
        pass_whole<FLAGS>(output, k, lead, b2, b3, static_cast<int>(c4));
        return getc_unlocked(input);
    }
    pass_whole<FLAGS>(output, k, lead, b2);
    return getc_unlocked(input);
}

// The loop for one kanji mode and option set. Only a byte that may begin a
// multi-byte character reads ahead; every other byte is read when its step
// begins, which changes no output, count or message, since nothing decides
// on a byte before its step.
template <KanjiMode MODE, StepFlags FLAGS>
void filter_loop(std::FILE* input, std::FILE* output) {
    LoopCounters k = load_counters();
    long c1 = getc_unlocked(input);
    for (;;) {
        const ByteRole role = role_of(c1);
        if constexpr (MODE == KanjiMode::utf8) {
            if (role & ROLE_COMMON_LEAD) {
                c1 = take_utf8_sequence<FLAGS, true>(input, output, static_cast<int>(c1), role, k);
                continue;
            }
        }
        if (MODE != KanjiMode::none && (role & ROLE_LEAD)) {
            if constexpr (MODE == KanjiMode::utf8) {
                c1 = take_utf8_sequence<FLAGS, false>(input, output, static_cast<int>(c1), role, k);
            } else {
                c1 = take_pair<FLAGS>(input, output, static_cast<int>(c1), role, k);
            }
            continue;
        }
        if (__builtin_expect((role & ROLES_OF_A_STEP) == 0, 1)) {
            filter_byte<FLAGS>(output, static_cast<int>(c1), 0, k);
        } else if (role & ROLE_END) {
            break;
        } else {
            filter_byte<FLAGS>(output, static_cast<int>(c1), role, k);
        }
        c1 = getc_unlocked(input);
    }
    end_input<FLAGS>(output, k);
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

void run_filter_loop(std::FILE* input, std::FILE* output) {
    const RunOptions& o = run_options;
    assign_byte_roles(*o.active_table, o.kanji_mode);
    const auto mode = static_cast<std::size_t>(o.kanji_mode);
    compiled_loops[mode * STEP_FLAG_SETS + step_flags_in_force()](input, output);
    // An input that fails to read must not pass for one that ended.
    if (std::ferror(input)) fail("read error happened");
}

}  // namespace vok
