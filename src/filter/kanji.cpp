#include "filter/kanji.hpp"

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

}  // namespace

constexpr CodeClass code_class = build_code_class();

}  // namespace vok
