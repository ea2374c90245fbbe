// The vector kernels of span_scan.hpp, compiled once for each instruction set
// that Highway targets; the best one the processor has is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filter/span_scan_vector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "filter/byte_step.hpp"
#include "filter/kanji.hpp"
#include "filter/span_scan.hpp"

HWY_BEFORE_NAMESPACE();
namespace vok {
namespace HWY_NAMESPACE {
// Highway's scalar target has nothing to add to the scalar twins.
#define VOK_VECTOR_TARGET (HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128)
#if VOK_VECTOR_TARGET
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<std::uint8_t>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

// The sum of the lanes of per-lane byte counts.
HWY_INLINE Count sum_lanes(D, V counts) {
    const hn::Repartition<std::uint64_t, D> d64;
    return static_cast<Count>(hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(counts))));
}

// A lane's count is one byte, so a block of at most this many vectors is
// counted in lanes, then summed.
constexpr std::size_t VECTORS_PER_SUM = 255;

// CRs, LFs and CR LF pairs of a run of whole vectors, counted in lanes.
struct LaneCounts {
    V cr, lf, crlf;
    explicit LaneCounts(D d) : cr(hn::Zero(d)), lf(hn::Zero(d)), crlf(hn::Zero(d)) {}
    // v, whose byte before each lane is in prev.
    HWY_INLINE void add(D d, V v, V prev) {
        const M is_cr = hn::Eq(v, hn::Set(d, CR));
        const M is_lf = hn::Eq(v, hn::Set(d, LF));
        const M is_pair = hn::And(is_lf, hn::Eq(prev, hn::Set(d, CR)));
        // A true lane is all ones: subtracting it adds one.
        cr = hn::Sub(cr, hn::VecFromMask(d, is_cr));
        lf = hn::Sub(lf, hn::VecFromMask(d, is_lf));
        crlf = hn::Sub(crlf, hn::VecFromMask(d, is_pair));
    }
    HWY_INLINE void add_to(D d, SpanScan& s) const {
        s.cr += sum_lanes(d, cr);
        s.lf += sum_lanes(d, lf);
        s.crlf += sum_lanes(d, crlf);
    }
};

// The lanes before `end` of v, whose byte before each lane is in prev.
HWY_INLINE void count_first_lanes(D d, V v, V prev, std::size_t end, SpanScan& s) {
    const M before = hn::FirstN(d, end);
    const M is_cr = hn::And(before, hn::Eq(v, hn::Set(d, CR)));
    const M is_lf = hn::And(before, hn::Eq(v, hn::Set(d, LF)));
    s.cr += static_cast<Count>(hn::CountTrue(d, is_cr));
    s.lf += static_cast<Count>(hn::CountTrue(d, is_lf));
    s.crlf += static_cast<Count>(hn::CountTrue(d, hn::And(is_lf, hn::Eq(prev, hn::Set(d, CR)))));
}

// The nibble tables of SpanStops in every 128-bit block of a vector.
struct StopTables {
    V low_rows, row_bit_low, high_rows, row_bit_high;
    StopTables(D d, const SpanStops& s)
        : low_rows(hn::LoadDup128(d, s.low_rows)),
          row_bit_low(hn::LoadDup128(d, s.row_bit_low)),
          high_rows(hn::LoadDup128(d, s.high_rows)),
          row_bit_high(hn::LoadDup128(d, s.row_bit_high)) {}
};

template <bool ABOVE_7F>
HWY_INLINE M stops_in(D d, V v, const StopTables& t) {
    const V low = hn::And(v, hn::Set(d, 0x0F));
    const V high = hn::ShiftRight<4>(v);
    V bits = hn::And(hn::TableLookupBytes(t.low_rows, low), hn::TableLookupBytes(t.row_bit_low, high));
    if (ABOVE_7F) {
        bits = hn::Or(bits, hn::And(hn::TableLookupBytes(t.high_rows, low), hn::TableLookupBytes(t.row_bit_high, high)));
    }
    return hn::Ne(bits, hn::Zero(d));
}

// Byte 0 is taken alone, so that every vector load has the byte before it in the span.
template <bool STOPS, bool ABOVE_7F>
SpanScan scan_bytes_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    SpanScan s;
    if (n == 0 || stops.stop[p[0]]) return s;
    s.cr += p[0] == CR;
    s.lf += p[0] == LF;
    const StopTables tables(d, stops);
    std::size_t i = 1;
    while (i + lanes <= n) {
        LaneCounts counts(d);
        for (std::size_t round = 0; round < VECTORS_PER_SUM && i + lanes <= n; ++round, i += lanes) {
            const V v = hn::LoadU(d, p + i);
            const V prev = hn::LoadU(d, p + i - 1);
            if (STOPS) {
                const M stop = stops_in<ABOVE_7F>(d, v, tables);
                if (!hn::AllFalse(d, stop)) {
                    const auto at = static_cast<std::size_t>(hn::FindFirstTrue(d, stop));
                    count_first_lanes(d, v, prev, at, s);
                    counts.add_to(d, s);
                    s.length = i + at;
                    return s;
                }
            }
            counts.add(d, v, prev);
        }
        counts.add_to(d, s);
    }
    return finish_scan_bytes(p, n, stops, i, s);
}

SpanScan scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops) {
    if (!stops.any) return scan_bytes_as<false, false>(p, n, stops);
    if (!stops.above_7f) return scan_bytes_as<true, false>(p, n, stops);
    return scan_bytes_as<true, true>(p, n, stops);
}

// UTF-8 validation by lookup (Keiser and Lemire, "Validating UTF-8 In Less
// Than One Instruction Per Byte", 2021): each pair of neighbouring bytes is
// classified by three table lookups, on the high and low nibble of the first
// and the high nibble of the second, into the error kinds it may show; the
// bytes two and three after a three- and four-byte lead must be
// continuations, and only those.
constexpr std::uint8_t TOO_SHORT = 1 << 0;   // a lead, then no continuation
constexpr std::uint8_t TOO_LONG = 1 << 1;    // a continuation after ASCII
constexpr std::uint8_t OVERLONG_3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t TOO_LARGE = 1 << 3;   // past U+10FFFF
constexpr std::uint8_t SURROGATE = 1 << 4;   // ED A0..BF
constexpr std::uint8_t OVERLONG_2 = 1 << 5;  // C0, C1
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr std::uint8_t OVERLONG_4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t TWO_CONTS = 1 << 7;   // a continuation after a continuation
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

alignas(16) constexpr std::uint8_t first_high[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,  // 0_______
    TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,                                      // 10______
    TOO_SHORT | OVERLONG_2,                                                          // 1100____
    TOO_SHORT,                                                                       // 1101____
    TOO_SHORT | OVERLONG_3 | SURROGATE,                                              // 1110____
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,                             // 1111____
};
alignas(16) constexpr std::uint8_t first_low[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,  // ____0000
    CARRY | OVERLONG_2,                            // ____0001
    CARRY,
    CARRY,
    CARRY | TOO_LARGE,  // ____0100
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,  // ____1101
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
};
alignas(16) constexpr std::uint8_t second_high[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,  // 0_______
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,            // 1000____
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,                              // 1001____
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,                               // 101_____
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,  // 11______
};

struct Utf8Tables {
    V first_high, first_low, second_high;
    explicit Utf8Tables(D d)
        : first_high(hn::LoadDup128(d, vok::HWY_NAMESPACE::first_high)),
          first_low(hn::LoadDup128(d, vok::HWY_NAMESPACE::first_low)),
          second_high(hn::LoadDup128(d, vok::HWY_NAMESPACE::second_high)) {}
};

// Not zero in a lane whose byte breaks the rule after the three bytes before it.
HWY_INLINE V utf8_errors(D d, const Utf8Tables& t, V v, V prev1, V prev2, V prev3) {
    const V nibble = hn::Set(d, 0x0F);
    const V special = hn::And(hn::And(hn::TableLookupBytes(t.first_high, hn::ShiftRight<4>(prev1)),
                                      hn::TableLookupBytes(t.first_low, hn::And(prev1, nibble))),
                              hn::TableLookupBytes(t.second_high, hn::ShiftRight<4>(v)));
    const V third = hn::SaturatedSub(prev2, hn::Set(d, 0xE0 - 0x80));   // high bit: prev2 is E0-FF
    const V fourth = hn::SaturatedSub(prev3, hn::Set(d, 0xF0 - 0x80));  // high bit: prev3 is F0-FF
    const V must_continue = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
    return hn::Xor(must_continue, special);
}

// Whether the bytes before p[i], whole characters from a boundary, end in a sequence begun but not ended.
HWY_INLINE bool ends_inside_sequence(const std::uint8_t* p, std::size_t i) {
    return p[i - 1] >= 0xC0 || p[i - 2] >= 0xE0 || p[i - 3] >= 0xF0;
}

// Where the scalar twin takes over from i, the bytes before i checked from a
// boundary: at the nearest byte of C0-FF among the three before i, if no
// ASCII byte comes after it. The twin checks that byte again, since at
// p[i - 1] it may begin no sequence at all (C0, C1, F5-FF), an error the
// lookup sees only at the byte after it.
HWY_INLINE std::size_t boundary_before(const std::uint8_t* p, std::size_t i) {
    for (std::size_t back = 1; back <= 3; ++back) {
        const std::uint8_t b = p[i - back];
        if (b < 0x80) return i;
        if (b >= 0xC0) return i - back;
    }
    return i;
}

// A scalar start reaches a boundary at least three bytes in, so that the
// three bytes before each vector are the text's own; whole vectors follow
// while they hold no stop and break no rule; the scalar twin ends the span
// at its exact end, from the last boundary before the vector that ended them.
template <bool STOPS>
SpanScan scan_utf8_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    SpanScan s = finish_scan_utf8(p, n < 6 ? n : 6, stops, 0, SpanScan{});
    if (s.length < 3 || s.length + lanes > n) return finish_scan_utf8(p, n, stops, s.length, s);
    const StopTables stop_tables(d, stops);
    const Utf8Tables tables(d);
    const V high_bit = hn::Set(d, 0x80);
    std::size_t i = s.length;
    bool broken = false;
    while (!broken && i + lanes <= n) {
        LaneCounts counts(d);
        for (std::size_t round = 0; round < VECTORS_PER_SUM && i + lanes <= n; ++round, i += lanes) {
            const V v = hn::LoadU(d, p + i);
            if (STOPS && !hn::AllFalse(d, stops_in<false>(d, v, stop_tables))) {
                broken = true;
                break;
            }
            const V prev1 = hn::LoadU(d, p + i - 1);
            if (hn::AllFalse(d, hn::Ne(hn::And(v, high_bit), hn::Zero(d)))) {
                if (ends_inside_sequence(p, i)) {
                    broken = true;
                    break;
                }
            } else {
                const V errors = utf8_errors(d, tables, v, prev1, hn::LoadU(d, p + i - 2), hn::LoadU(d, p + i - 3));
                if (!hn::AllFalse(d, hn::Ne(errors, hn::Zero(d)))) {
                    broken = true;
                    break;
                }
            }
            counts.add(d, v, prev1);
        }
        counts.add_to(d, s);
    }
    // The bytes between the boundary and i belong to a sequence: no CR or LF to count again.
    return finish_scan_utf8(p, n, stops, boundary_before(p, i), s);
}

SpanScan scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops) {
    return stops.any ? scan_utf8_as<true>(p, n, stops) : scan_utf8_as<false>(p, n, stops);
}

}  // namespace
#endif

const SpanKernels* kernel_set() {
#if !VOK_VECTOR_TARGET
    return &scalar_kernels();
#else
    static const SpanKernels set = {hwy::TargetName(HWY_TARGET), scan_bytes, scan_utf8};
    return &set;
#endif
}

#undef VOK_VECTOR_TARGET
}  // namespace HWY_NAMESPACE
}  // namespace vok
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vok {

HWY_EXPORT(kernel_set);

const SpanKernels& vector_kernels() { return *HWY_DYNAMIC_DISPATCH(kernel_set)(); }

}  // namespace vok
#endif
