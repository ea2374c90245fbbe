// Multi-byte characters that pass whole: the two-byte characters of JIS,
// Shift JIS and EUC, and the well-formed sequences of UTF-8. The list of
// modes, the rule of each, and the pass that copies a character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/byte_step.hpp"
#include "shared/records.hpp"

namespace vok {

// Class bits of CodeClass.
constexpr std::uint8_t SJIS_LEAD = 0x01;
constexpr std::uint8_t SJIS_TRAIL = 0x02;
constexpr std::uint8_t JIS_FIRST = 0x04;
constexpr std::uint8_t JIS_SECOND = 0x08;
constexpr std::uint8_t EUC_FIRST = 0x10;
constexpr std::uint8_t EUC_SECOND = 0x20;

// 256 bytes of class bits, indexed by byte value.
struct CodeClass {
    std::uint8_t bits[256];
};

// The fixed class table, built at compile time from the class ranges.
extern const CodeClass code_class;

// Every kanji mode, at its KanjiMode value, and for the two-byte encodings
// the class bits a pair's first and second byte must have. UTF-8 sequences
// follow utf8_leads instead.
struct ModeRule {
    KanjiMode mode;
    std::uint8_t first;
    std::uint8_t second;
};
constexpr ModeRule mode_rules[] = {
    {KanjiMode::none, 0, 0},
    {KanjiMode::jis, JIS_FIRST, JIS_SECOND},
    {KanjiMode::sjis, SJIS_LEAD, SJIS_TRAIL},
    {KanjiMode::euc, EUC_FIRST, EUC_SECOND},
    {KanjiMode::utf8, 0, 0},
};
constexpr std::size_t KANJI_MODES = sizeof mode_rules / sizeof mode_rules[0];

constexpr bool rules_in_mode_order() {
    for (std::size_t i = 0; i < KANJI_MODES; ++i) {
        if (static_cast<std::size_t>(mode_rules[i].mode) != i) return false;
    }
    return true;
}
static_assert(rules_in_mode_order(), "mode_rules is indexed by KanjiMode");

constexpr const ModeRule& mode_rule(KanjiMode mode) { return mode_rules[static_cast<std::size_t>(mode)]; }

// How a well-formed UTF-8 sequence goes on after its first byte: its length
// and the range of its second byte, as its first value and the span above it;
// every later byte is 80-BF. A byte that begins no sequence has length 1.
struct alignas(4) Utf8Lead {
    std::uint8_t length;
    std::uint8_t second_first;
    std::uint8_t second_span;
};
struct Utf8LeadTable {
    Utf8Lead lead[256];
};
extern const Utf8LeadTable utf8_leads;

// Whether c, a byte or EOF, lies in the span of values from first on.
constexpr bool in_span(long c, int first, int span) {
    return static_cast<unsigned long>(c - first) <= static_cast<unsigned long>(span);
}

constexpr bool is_utf8_second(long c, const Utf8Lead& lead) { return in_span(c, lead.second_first, lead.second_span); }
constexpr bool is_utf8_continuation(long c) { return in_span(c, 0x80, 0xBF - 0x80); }

// Whether c may be the first byte of a multi-byte character in the mode.
inline bool begins_character(KanjiMode mode, int c) {
    if (mode == KanjiMode::utf8) return utf8_leads.lead[c].length > 1;
    return (code_class.bits[c] & mode_rule(mode).first) != 0;
}

// Whether c may end a pair of a two-byte mode, after a byte that begins one;
// never in the other modes, whose rule has no second class bits.
inline bool ends_pair(KanjiMode mode, int c) { return (code_class.bits[c] & mode_rule(mode).second) != 0; }

// Copies a multi-byte character and counts its bytes on both sides between
// their neighbours: no cut test, and no line end, since no such character
// holds a CR or an LF; a CR before it stays lone, or with r gets its LF, and
// a CR that d withheld is written (or with r, its LF alone). A refused write
// leaves the counters as they were before the character.
template <StepFlags FLAGS, typename... Rest>
[[gnu::always_inline]] inline void pass_whole(OutputBuffer& output, LoopCounters& k, int first, Rest... rest) {
    settle_withheld_cr<FLAGS>(output, first, k);
    end_held_cr<FLAGS>(output, first, LastOutputByte::between_steps(k), k);
    if (FLAGS & WRITE) {
        write_byte(output, first, k);
        (write_byte(output, rest, k), ...);
    }
    int last = first;
    ((last = rest), ...);
    k.in_tally.bytes += 1 + sizeof...(rest);
    k.prev_in = last;
}

}  // namespace vok
