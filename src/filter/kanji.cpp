#include "filter/kanji.hpp"

#include "filter/byte_step.hpp"
#include "cli/options.hpp"

namespace vok {

namespace {

// A run of byte values that share one class bit.
struct ClassRange {
    int first;
    int last;
    std::uint8_t bit;
};

// Which byte values carry each class bit.
constexpr ClassRange class_ranges[] = {
    {0x81, 0x9F, SJIS_LEAD},  {0xE0, 0xFC, SJIS_LEAD},  {0x40, 0x7E, SJIS_TRAIL}, {0x80, 0xFC, SJIS_TRAIL},
    {0x21, 0x7E, JIS_FIRST},  {0x21, 0x7E, JIS_SECOND}, {0x8E, 0x8E, EUC_FIRST},  {0xA1, 0xFE, EUC_FIRST},
    {0xA1, 0xFE, EUC_SECOND},
};

// Sets the bits of every range into one table.
constexpr CodeClass build_code_class() {
    CodeClass table{};
    for (const ClassRange& range : class_ranges) {
        for (int v = range.first; v <= range.last; ++v) table.bits[v] |= range.bit;
    }
    return table;
}

// True when byte c carries the class bit.
bool has_bit(int c, std::uint8_t bit) { return (code_class.bits[c] & bit) != 0; }

}  // namespace

constexpr CodeClass code_class = build_code_class();

bool is_kanji_pair(KanjiMode mode, int c1, int c2) {
    switch (mode) {
        case KanjiMode::jis: return has_bit(c1, JIS_FIRST) && has_bit(c2, JIS_SECOND);
        case KanjiMode::sjis: return has_bit(c1, SJIS_LEAD) && has_bit(c2, SJIS_TRAIL);
        case KanjiMode::euc: return has_bit(c1, EUC_FIRST) && has_bit(c2, EUC_SECOND);
        case KanjiMode::none: break;
    }
    return false;
}

void pass_pair(int c1, int c2) {
    if (run_options.output_enabled) {
        write_output_byte(c1);
        write_output_byte(c2);
    }
    filter_state.out_tally.bytes += 2;
    filter_state.in_tally.bytes += 2;
}

}  // namespace vok
