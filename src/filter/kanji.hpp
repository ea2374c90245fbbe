// Kanji pairs: the byte classes of JIS, Shift JIS and EUC, the pair rule of
// each mode and the pair pass, which the filtering loop inlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "filter/byte_step.hpp"

namespace vok {

// Which two-byte encoding the pair test recognises.
enum class KanjiMode : int { none = 0, jis = 1, sjis = 2, euc = 3 };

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

// The class bits a pair's first and second byte must have in a kanji mode;
// none has no pairs.
struct PairRule {
    std::uint8_t first;
    std::uint8_t second;
};
constexpr PairRule pair_rules[] = {{0, 0}, {JIS_FIRST, JIS_SECOND}, {SJIS_LEAD, SJIS_TRAIL}, {EUC_FIRST, EUC_SECOND}};
constexpr std::size_t KANJI_MODES = sizeof pair_rules / sizeof pair_rules[0];

constexpr PairRule pair_rule(KanjiMode mode) { return pair_rules[static_cast<std::size_t>(mode)]; }

inline bool begins_pair(KanjiMode mode, int c) { return (code_class.bits[c] & pair_rule(mode).first) != 0; }
inline bool ends_pair(KanjiMode mode, int c) { return (code_class.bits[c] & pair_rule(mode).second) != 0; }

// True when c1 followed by c2 is a two-byte character of the given encoding.
// The filtering loop asks the two halves when it holds each byte: begins_pair
// when it assigns the byte roles of the run, ends_pair on the byte read ahead.
inline bool is_kanji_pair(KanjiMode mode, int c1, int c2) { return begins_pair(mode, c1) && ends_pair(mode, c2); }

// Copies a recognised pair and counts it on both sides as bytes only: no cut
// test, no line end, and prev_in and prev_out stay as they were.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void pass_pair(std::FILE* output, int c1, int c2, LoopCounters& k) {
    if (FLAGS & WRITE) {
        write_byte(output, c1, k, 0);
        write_byte(output, c2, k, 0);
    }
    k.in_tally.bytes += 2;  // and so two on the output side
}

}  // namespace vok
