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

constexpr CodeClass build_code_class() {
    CodeClass table{};
    for (const ClassRange& range : class_ranges) {
        for (int v = range.first; v <= range.last; ++v) table.bits[v] |= range.bit;
    }
    return table;
}

// The well-formed UTF-8 sequences, by the range of their first byte: the
// length, and the first and last value of the second byte.
struct LeadRange {
    int first;
    int last;
    int length;
    int second_first;
    int second_last;
};
constexpr LeadRange lead_ranges[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

constexpr Utf8LeadTable build_utf8_leads() {
    Utf8LeadTable table{};
    for (Utf8Lead& lead : table.lead) lead = {1, 0, 0};
    for (const LeadRange& r : lead_ranges) {
        const Utf8Lead lead = {static_cast<std::uint8_t>(r.length), static_cast<std::uint8_t>(r.second_first),
                               static_cast<std::uint8_t>(r.second_last - r.second_first)};
        for (int v = r.first; v <= r.last; ++v) table.lead[v] = lead;
    }
    return table;
}

}  // namespace

constexpr CodeClass code_class = build_code_class();
constexpr Utf8LeadTable utf8_leads = build_utf8_leads();

}  // namespace vok
