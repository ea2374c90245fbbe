// Kanji pairs: the byte classes of JIS, Shift JIS and EUC and the pair pass.
#pragma once

#include <cstdint>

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

// True when c1 followed by c2 is a two-byte character of the given encoding.
bool is_kanji_pair(KanjiMode mode, int c1, int c2);

// Copies a recognised pair to the output and counts it on both sides as bytes only.
void pass_pair(int c1, int c2);

}  // namespace vok
