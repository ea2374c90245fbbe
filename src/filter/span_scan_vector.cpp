// The vector kernels of span_scan.hpp, compiled once for each instruction set
// that Highway targets; the best one the processor has is chosen at run time.
// Processors older than SSE4 take the scalar twins: Highway's SSSE3 and SSE2
// code counts bits through a library call of the compiler's, and SSE2 has no
// byte shuffle for the table lookups. SSSE3 is not compiled; SSE2, which
// Highway 1.1 and later compile as the baseline of x86-64 and older ones do
// not name, gets no kernels (see VOK_VECTOR_TARGET).
#define HWY_DISABLED_TARGETS HWY_SSSE3
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filter/span_scan_vector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "filter/byte_step.hpp"
#include "filter/cpu_features.hpp"
#include "filter/cut_tables.hpp"
#include "filter/escape_sequence.hpp"
#include "filter/kanji.hpp"
#include "filter/line_walk.hpp"
#include "filter/span_scan.hpp"

#ifndef VOK_TARGET_KERNELS_DEFINED
#define VOK_TARGET_KERNELS_DEFINED
namespace vok {
// A target's kernel set and what a processor needs to run it: the
// instruction sets Highway compiles the target for and, for an SVE target of
// one vector length, that length in bytes (else 0).
struct TargetKernels {
    const SpanKernels* kernels;
    const char* features;
    std::size_t vector_bytes;
};
}  // namespace vok
#endif

HWY_BEFORE_NAMESPACE();
namespace vok {
namespace HWY_NAMESPACE {
// The targets with kernels of their own. Highway's scalar ones and those
// below SSE4 have nothing to add to the scalar twins; the AVX-512 ones beyond
// AVX3 and the NEON one with BF16 add only instructions the kernels do not
// use, so a processor that has them takes AVX3 or NEON. A name that a
// Highway version lacks is 0 here and matches no target.
#define VOK_SVE_TARGET \
    (HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE2 || HWY_TARGET == HWY_SVE_256 || HWY_TARGET == HWY_SVE2_128)
#define VOK_VECTOR_TARGET \
    (HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_NEON || \
     HWY_TARGET == HWY_NEON_WITHOUT_AES || VOK_SVE_TARGET)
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

// The CRs, LFs and CR LF pairs of v, whose byte before each lane is in prev,
// added to per-lane counts. A true lane is all ones: subtracting it adds one.
HWY_INLINE void count_in_lanes(D d, V v, V prev, V& cr, V& lf, V& crlf) {
    const M is_cr = hn::Eq(v, hn::Set(d, CR));
    const M is_lf = hn::Eq(v, hn::Set(d, LF));
    const M is_pair = hn::And(is_lf, hn::Eq(prev, hn::Set(d, CR)));
    cr = hn::Sub(cr, hn::VecFromMask(d, is_cr));
    lf = hn::Sub(lf, hn::VecFromMask(d, is_lf));
    crlf = hn::Sub(crlf, hn::VecFromMask(d, is_pair));
}

// As count_in_lanes, for the lanes before `end` alone.
HWY_INLINE void count_first_in_lanes(D d, V v, V prev, std::size_t end, V& cr, V& lf, V& crlf) {
    const M before = hn::FirstN(d, end);
    const M is_cr = hn::And(before, hn::Eq(v, hn::Set(d, CR)));
    const M is_lf = hn::And(before, hn::Eq(v, hn::Set(d, LF)));
    const M is_pair = hn::And(is_lf, hn::Eq(prev, hn::Set(d, CR)));
    cr = hn::Sub(cr, hn::VecFromMask(d, is_cr));
    lf = hn::Sub(lf, hn::VecFromMask(d, is_lf));
    crlf = hn::Sub(crlf, hn::VecFromMask(d, is_pair));
}

HWY_INLINE void add_lane_counts(D d, V cr, V lf, V crlf, SpanScan& s) {
    s.cr += sum_lanes(d, cr);
    s.lf += sum_lanes(d, lf);
    s.crlf += sum_lanes(d, crlf);
}

// The lanes before `end` of v, whose byte before each lane is in prev.
HWY_INLINE void count_first_lanes(D d, V v, V prev, std::size_t end, SpanScan& s) {
    const M before = hn::FirstN(d, end);
    const M is_cr = hn::And(before, hn::Eq(v, hn::Set(d, CR)));
    const M is_lf = hn::And(before, hn::Eq(v, hn::Set(d, LF)));
    s.cr += static_cast<Count>(hn::CountTrue(d, is_cr));
    s.lf += static_cast<Count>(hn::CountTrue(d, is_lf));
    s.crlf += static_cast<Count>(hn::CountTrue(d, hn::And(is_lf, hn::Eq(prev, hn::Set(d, CR)))));
}

// A round of two vectors with nothing to stop at or take out, v0 and v1 with
// the bytes before each lane in prev0 and prev1: copied to `to` and counted.
template <bool COPY, bool COUNT = true>
HWY_INLINE void copy_and_count_round(D d, V v0, V v1, V prev0, V prev1, std::uint8_t* to, V& cr, V& lf, V& crlf) {
    if (COPY) {
        hn::StoreU(v0, d, to);
        hn::StoreU(v1, d, to + hn::Lanes(d));
    }
    if (COUNT) count_in_lanes(d, v0, prev0, cr, lf, crlf);
    if (COUNT) count_in_lanes(d, v1, prev1, cr, lf, crlf);
}

// Lanes true in either mask. Highway 1.0.3 takes the Or of two SVE masks as a
// select, which g++ 12 folds wrongly where the vector length is fixed
// (SVE_256): it loses the lanes past the first 16.
HWY_INLINE M either(M a, M b) {
#if VOK_SVE_TARGET
    return svorr_b_z(svptrue_b8(), a, b);
#else
    return hn::Or(a, b);
#endif
}

// How a kernel finds the bytes that stop a span.
// The control codes stop a span at FF alone above 7F: one compare for it.
enum class StopTest { none, one_byte, below_80, below_80_and_one, any_byte };

// The bytes of v below 80 that stop a span, by the nibble tables of rows 0-7.
HWY_INLINE V low_row_bits(D d, V v, V low_rows, V row_bit_low) {
    return hn::And(hn::TableLookupBytes(low_rows, hn::And(v, hn::Set(d, 0x0F))),
                   hn::TableLookupBytes(row_bit_low, hn::ShiftRight<4>(v)));
}

HWY_INLINE M stops_below_80(D d, V v, V low_rows, V row_bit_low) {
    return hn::Ne(low_row_bits(d, v, low_rows, row_bit_low), hn::Zero(d));
}

// Nonzero in the lanes of v that stops_in<TEST>, below, is true in. Whether
// a lane of two vectors is takes one compare of the two ORed, not one of each.
template <StopTest TEST>
HWY_INLINE V stop_bits(D d, V v, V low_rows, V row_bit_low, V high_rows, V row_bit_high, V only, V only_high) {
    if (TEST == StopTest::none) return hn::Zero(d);
    if (TEST == StopTest::one_byte) return hn::VecFromMask(d, hn::Eq(v, only));
    if (TEST == StopTest::below_80) return low_row_bits(d, v, low_rows, row_bit_low);
    if (TEST == StopTest::below_80_and_one) {
        return hn::Or(low_row_bits(d, v, low_rows, row_bit_low), hn::VecFromMask(d, hn::Eq(v, only_high)));
    }
    const V high_row_bits = hn::And(hn::TableLookupBytes(high_rows, hn::And(v, hn::Set(d, 0x0F))),
                                    hn::TableLookupBytes(row_bit_high, hn::ShiftRight<4>(v)));
    return hn::Or(low_row_bits(d, v, low_rows, row_bit_low), high_row_bits);
}

template <StopTest TEST>
HWY_INLINE M stops_in(D d, V v, V low_rows, V row_bit_low, V high_rows, V row_bit_high, V only, V only_high) {
    if (TEST == StopTest::none) return hn::FirstN(d, 0);
    if (TEST == StopTest::one_byte) return hn::Eq(v, only);
    if (TEST == StopTest::below_80) return stops_below_80(d, v, low_rows, row_bit_low);
    if (TEST == StopTest::below_80_and_one) {
        return either(stops_below_80(d, v, low_rows, row_bit_low), hn::Eq(v, only_high));
    }
    return hn::Ne(stop_bits<StopTest::any_byte>(d, v, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high),
                  hn::Zero(d));
}

// Byte 0 is taken alone, so that each vector load has the byte before it in
// the span. Two vectors a round, so that one test covers both.
// Without COUNT it counts no CR nor LF of the vectors: for a run that shows
// no line count.
template <StopTest TEST, bool COPY, bool COUNT>
SpanScan scan_bytes_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    SpanScan s;
    if (n == 0 || stops.stop[p[0]]) return s;
    s.cr = p[0] == CR;
    s.lf = p[0] == LF;
    if (COPY) {
        copy_to[0] = p[0];
        s.copied = 1;
    }
    // The tables of `stops` in every 128-bit block, then its one byte and one
    // byte above 7F: locals, as every vector is, for a scalable one can be
    // held in no struct.
    const V low_rows = hn::LoadDup128(d, stops.low_rows), row_bit_low = hn::LoadDup128(d, stops.row_bit_low);
    const V high_rows = hn::LoadDup128(d, stops.high_rows), row_bit_high = hn::LoadDup128(d, stops.row_bit_high);
    const V only = hn::Set(d, static_cast<std::uint8_t>(stops.only));
    const V only_high = hn::Set(d, static_cast<std::uint8_t>(stops.only_high));
    std::size_t i = 1;
    // Each round adds at most 2 to a lane's count.
    constexpr std::size_t rounds_per_sum = VECTORS_PER_SUM / 2;
    while (n - i >= 2 * lanes) {
        const std::size_t rounds = std::min((n - i) / (2 * lanes), rounds_per_sum);
        const std::size_t start = i, end = i + rounds * 2 * lanes;
        V cr = hn::Zero(d), lf = hn::Zero(d), crlf = hn::Zero(d);
        for (; i < end; i += 2 * lanes) {
            const V v0 = hn::LoadU(d, p + i);
            const V v1 = hn::LoadU(d, p + i + lanes);
            const V prev0 = hn::LoadU(d, p + i - 1);
            const V prev1 = hn::LoadU(d, p + i + lanes - 1);
            if (TEST != StopTest::none) {
                const M stop0 = stops_in<TEST>(d, v0, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high);
                const M stop1 = stops_in<TEST>(d, v1, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high);
                if (!hn::AllFalse(d, either(stop0, stop1))) {
                    if (COUNT && i != start) add_lane_counts(d, cr, lf, crlf, s);
                    std::size_t at = lanes;
                    if (hn::AllFalse(d, stop0)) {
                        if (COUNT) count_first_lanes(d, v0, prev0, lanes, s);
                        at += static_cast<std::size_t>(hn::FindFirstTrue(d, stop1));
                        if (COUNT) count_first_lanes(d, v1, prev1, at - lanes, s);
                    } else {
                        at = static_cast<std::size_t>(hn::FindFirstTrue(d, stop0));
                        if (COUNT) count_first_lanes(d, v0, prev0, at, s);
                    }
                    s.length = i + at;
                    if (COPY) {
                        // Within n, so past the span's end only.
                        hn::StoreU(v0, d, copy_to + i);
                        hn::StoreU(v1, d, copy_to + i + lanes);
                        s.copied = s.length;
                    }
                    return s;
                }
            }
            copy_and_count_round<COPY, COUNT>(d, v0, v1, prev0, prev1, COPY ? copy_to + i : nullptr, cr, lf, crlf);
        }
        if (COPY) s.copied = i;
        if (COUNT) add_lane_counts(d, cr, lf, crlf, s);
    }
    return finish_scan_bytes(p, n, stops, i, s);
}

template <StopTest TEST, bool COUNT>
SpanScan scan_bytes_with(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    return copy_to == nullptr ? scan_bytes_as<TEST, false, COUNT>(p, n, stops, copy_to)
                              : scan_bytes_as<TEST, true, COUNT>(p, n, stops, copy_to);
}

template <bool COUNT>
SpanScan scan_bytes_counting(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    if (!stops.any) return scan_bytes_with<StopTest::none, COUNT>(p, n, stops, copy_to);
    if (stops.only >= 0) return scan_bytes_with<StopTest::one_byte, COUNT>(p, n, stops, copy_to);
    if (!stops.above_7f) return scan_bytes_with<StopTest::below_80, COUNT>(p, n, stops, copy_to);
    if (stops.only_high >= 0) return scan_bytes_with<StopTest::below_80_and_one, COUNT>(p, n, stops, copy_to);
    return scan_bytes_with<StopTest::any_byte, COUNT>(p, n, stops, copy_to);
}

SpanScan scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    return scan_bytes_counting<true>(p, n, stops, copy_to);
}

SpanScan scan_bytes_uncounted(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    return scan_bytes_counting<false>(p, n, stops, copy_to);
}

// A vector at a time while the input and the copy's room hold one: a vector
// with no stop and no line end is copied whole, one with some up to the first,
// where walk_line_ends takes over until the bytes are plain again; the scalar
// twin takes the rest.
template <unsigned CONVERSIONS, StopTest TEST, bool COPY>
LineScan scan_lines_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                       std::size_t room, int prev_out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V low_rows = hn::LoadDup128(d, stops.low_rows), row_bit_low = hn::LoadDup128(d, stops.row_bit_low);
    const V high_rows = hn::LoadDup128(d, stops.high_rows), row_bit_high = hn::LoadDup128(d, stops.row_bit_high);
    const V only = hn::Set(d, static_cast<std::uint8_t>(stops.only));
    const V only_high = hn::Set(d, static_cast<std::uint8_t>(stops.only_high));
    // Without l an LF is converted only right after a CR, where the walk
    // takes it: the others are plain bytes, counted here.
    constexpr bool LF_STOPS = (CONVERSIONS & LF_TO_CRLF) != 0;
    Count plain_lfs = 0;
    const auto lfs_before = [&](V v, std::size_t end) {
        if (!LF_STOPS) plain_lfs += static_cast<Count>(hn::CountTrue(d, hn::And(hn::Eq(v, hn::Set(d, LF)), hn::FirstN(d, end))));
    };
    const auto line_stops = [&](V v) {
        const M line_ends = LF_STOPS ? either(hn::Eq(v, hn::Set(d, CR)), hn::Eq(v, hn::Set(d, LF))) : hn::Eq(v, hn::Set(d, CR));
        if (TEST == StopTest::none) return line_ends;
        return either(line_ends, stops_in<TEST>(d, v, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high));
    };
    const auto ended = [&](LineWalk& walk) {
        walk.scan.span.lf += plain_lfs;
        return end_line_walk(walk, copy_to);
    };
    LineWalk w = begin_line_walk(prev_out);
    // The LF of a CR that r holds goes before the first byte; an LF first
    // after a CR ends a pair.
    if (n > 0 && (waits_on_next<CONVERSIONS>(w) || (p[0] == LF && prev_out == CR)) &&
        !walk_line_ends<CONVERSIONS>(p, n, stops, COPY ? copy_to : nullptr, room, w)) {
        return ended(w);
    }
    for (;;) {
        // The plain vectors, two a round, with the walk's places in registers.
        std::size_t i = w.i, o = w.o;
        std::intptr_t at = -1;
        for (; n - i >= 2 * lanes && room - o >= 2 * lanes; i += 2 * lanes, o += 2 * lanes) {
            const V v0 = hn::LoadU(d, p + i);
            const V v1 = hn::LoadU(d, p + i + lanes);
            const M stop0 = line_stops(v0), stop1 = line_stops(v1);
            // Within room, so past the span's end only.
            if (COPY) {
                hn::StoreU(v0, d, copy_to + o);
                hn::StoreU(v1, d, copy_to + o + lanes);
            }
            if (HWY_UNLIKELY(!hn::AllFalse(d, either(stop0, stop1)))) {
                at = hn::FindFirstTrue(d, stop0);
                if (at < 0) {
                    at = static_cast<std::intptr_t>(lanes) + hn::FindFirstTrue(d, stop1);
                    lfs_before(v0, lanes);
                    lfs_before(v1, static_cast<std::size_t>(at) - lanes);
                } else {
                    lfs_before(v0, static_cast<std::size_t>(at));
                }
                break;
            }
            lfs_before(v0, lanes);
            lfs_before(v1, lanes);
        }
        if (at < 0 && n - i >= lanes && room - o >= lanes) {
            const V v = hn::LoadU(d, p + i);
            if (COPY) hn::StoreU(v, d, copy_to + o);
            at = hn::FindFirstTrue(d, line_stops(v));
            lfs_before(v, at < 0 ? lanes : static_cast<std::size_t>(at));
            if (at < 0) {
                i += lanes;
                o += lanes;
            }
        }
        if (at < 0) {
            if (i != w.i) w.prev_out = p[i - 1];
            w.i = i;
            w.o = o;
            break;
        }
        const std::size_t from = w.i;
        w.i = i + static_cast<std::size_t>(at);
        w.o = o + static_cast<std::size_t>(at);
        if (w.i != from) w.prev_out = p[w.i - 1];
        if (!walk_line_ends<CONVERSIONS>(p, n, stops, COPY ? copy_to : nullptr, room, w)) return ended(w);
    }
    w.scan.span.lf += plain_lfs;
    return finish_scan_lines(p, n, stops, COPY ? copy_to : nullptr, room, CONVERSIONS, w);
}

template <unsigned CONVERSIONS, StopTest TEST>
LineScan scan_lines_with(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                         std::size_t room, int prev_out) {
    return copy_to == nullptr ? scan_lines_as<CONVERSIONS, TEST, false>(p, n, stops, copy_to, room, prev_out)
                              : scan_lines_as<CONVERSIONS, TEST, true>(p, n, stops, copy_to, room, prev_out);
}

// Whether the stops are CR and LF or one of them, which the kernel tests for
// in any case: row 0 of the tables at 0A and 0D alone.
bool only_line_ends(const SpanStops& stops) {
    if (stops.above_7f) return false;
    for (int low = 0; low < 16; ++low) {
        const int allowed = low == (LF & 15) || low == (CR & 15) ? 1 : 0;
        if ((stops.low_rows[low] & ~allowed) != 0) return false;
    }
    return true;
}

// Beside the line ends, the stops of a run that converts them are its cuts
// and ESC with e: most often none, or bytes below 80 alone.
LineScan scan_lines(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                    std::size_t room, unsigned conversions, int prev_out) {
    return with_conversions(conversions, [&](auto set) {
        constexpr unsigned CONVERSIONS = decltype(set)::value;
        if (only_line_ends(stops)) return scan_lines_with<CONVERSIONS, StopTest::none>(p, n, stops, copy_to, room, prev_out);
        if (!stops.above_7f) {
            return scan_lines_with<CONVERSIONS, StopTest::below_80>(p, n, stops, copy_to, room, prev_out);
        }
        return scan_lines_with<CONVERSIONS, StopTest::any_byte>(p, n, stops, copy_to, room, prev_out);
    });
}

// Each lane of m, lowest first, by its bit in the mask's bits.
template <class F>
HWY_INLINE void for_each_lane(D d, M m, F f) {
    std::uint8_t bits[HWY_MAX_BYTES / 8 + 8];
    const std::size_t bytes = hn::StoreMaskBits(d, m, bits);
    for (std::size_t at = 0; at < bytes; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bits + at, std::min<std::size_t>(8, bytes - at));
        for (; word != 0; word &= word - 1) f(at * 8 + static_cast<std::size_t>(__builtin_ctzll(word)));
    }
}

// For each mask of 8 bits, the places of its set bits, lowest first: the
// shuffle that packs those bytes of 8 to the front.
struct PackTable {
    std::uint8_t index[256][8];
};
constexpr PackTable make_pack_table() {
    PackTable t{};
    for (int mask = 0; mask < 256; ++mask) {
        int to = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (mask & (1 << lane)) t.index[mask][to++] = static_cast<std::uint8_t>(lane);
        }
    }
    return t;
}
alignas(16) constexpr PackTable pack_table = make_pack_table();

// The lanes of v that keep is true in, packed to out; returns how many. It
// writes up to Lanes(d) bytes there. Highway's own 8-bit compress builds a
// 2 KiB table on the stack at each call where the processor has no compress
// of its own; AVX-512 has one.
HWY_INLINE std::size_t compress_store(D d, V v, M keep, std::uint8_t* out) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return hn::CompressStore(v, keep, d, out);
#else
    const hn::CappedTag<std::uint8_t, 8> d8;
    HWY_ALIGN std::uint8_t lanes[HWY_MAX_BYTES];
    std::uint8_t bits[HWY_MAX_BYTES / 8 + 8];
    hn::Store(v, d, lanes);
    (void)hn::StoreMaskBits(d, keep, bits);
    std::uint8_t* to = out;
    for (std::size_t i = 0; i < hn::Lanes(d); i += 8) {
        const unsigned group = bits[i / 8];
        const auto packed = hn::TableLookupBytes(hn::Load(d8, lanes + i), hn::Load(d8, pack_table.index[group]));
        hn::StoreU(packed, d8, to);
        to += __builtin_popcount(group);
    }
    return static_cast<std::size_t>(to - out);
#endif
}

// What scan_cuts carries from vector to vector beside the span's counts.
struct CutWalk {
    std::size_t lag = 0;        // the bytes cut so far, by which the copy is behind the input
    bool lf_after_cut = false;  // the next vector begins with an LF right after a cut
    std::size_t walked = 0;     // the bytes of sequences cut so far, counted as they were walked
    // The end of the last sequence walked (0 before any) and the byte kept
    // last before it, or -1 when none was.
    std::size_t sequence_end = 0;
    int kept_before_sequence = -1;
};

// The byte kept last before p[at], or -1 when none in p is: back over the
// bytes that only the table cuts, then past the last sequence walked.
HWY_INLINE int kept_before(const std::uint8_t* p, std::size_t at, const SpanStops& stops, const CutWalk& walk) {
    for (;; --at) {
        if (at == walk.sequence_end) return walk.kept_before_sequence;
        if (!stops.cut[p[at - 1]]) return p[at - 1];
    }
}

// The sequence at p[at], whose ESC was found with the stops: its bytes
// counted and left out of the copy, and the span's walk moved past it.
// Returns where the span goes on, or 0 when the sequence is open at n.
HWY_INLINE std::size_t walk_sequence(const std::uint8_t* p, std::size_t n, std::size_t at, const SpanStops& stops,
                                     Count* code_counts, CutWalk& walk) {
    const std::size_t end = sequence_end(p, n, at, [code_counts](std::uint8_t c) { code_counts[c] += 1; });
    if (end == 0) {
        for (std::size_t j = at; j < n; ++j) code_counts[p[j]] -= 1;  // open: the step takes it
        return 0;
    }
    walk.kept_before_sequence = kept_before(p, at, stops, walk);
    walk.sequence_end = end;
    walk.lag += end - at;
    walk.walked += end - at;
    walk.lf_after_cut = end < n && p[end] == LF;
    return end;
}

// How take_sequence_round took a round: not at all (ended_at 0), or its
// bytes before ended_at, a span's end when `stopped` (a sequence open at n),
// else the round's end; the span goes on at next, past a sequence that runs
// on after the round.
struct RoundOfSequences {
    std::size_t ended_at;
    bool stopped;
    std::size_t next;
};

// A round at p[i] with no cut, whose stops are all ESCs that begin
// sequences: the bytes between the sequences copied a piece at a time, each
// sequence walked, the places of the ESCs taken from the masks' bits. An LF
// right after a sequence inside the round is paired here with a CR kept
// before it; one right after the round is left to the next round, as
// walk_sequence says. The caller counts the round's CRs and LFs, of which a
// sequence has none. It needs 4 vectors of input from p[i], so that a
// piece's copy, two vectors long, stays within n.
HWY_INLINE RoundOfSequences take_sequence_round(D d, const std::uint8_t* p, std::size_t n, std::size_t i, M stop0,
                                                M stop1, V v0, V v1, const SpanStops& stops, std::uint8_t* copy_to,
                                                Count* code_counts, CutWalk& walk, SpanScan& s, bool copy) {
    const std::size_t lanes = hn::Lanes(d);
    if (stops.only != ESC) {
        const V esc = hn::Set(d, ESC);
        if (!hn::AllFalse(d, either(hn::AndNot(hn::Eq(v0, esc), stop0), hn::AndNot(hn::Eq(v1, esc), stop1)))) {
            return {0, false, 0};
        }
    }
    std::uint64_t words[2] = {0, 0};
    std::uint8_t bits[HWY_MAX_BYTES / 8 + 8];
    for (int w = 0; w < 2; ++w) {
        const std::size_t bytes = hn::StoreMaskBits(d, w == 0 ? stop0 : stop1, bits);
        std::memcpy(&words[w], bits, std::min<std::size_t>(8, bytes));
    }
    const std::size_t round_end = i + 2 * lanes;
    std::size_t pos = i;  // the first byte not yet copied nor cut
    // The bytes from pos to the next ESC or the round's end, at most two
    // vectors, copied as two vectors whatever their number.
    const auto copy_piece = [&] {
        if (copy) {
            std::uint8_t* const out = copy_to + (pos - walk.lag);
            hn::StoreU(hn::LoadU(d, p + pos), d, out);
            hn::StoreU(hn::LoadU(d, p + pos + lanes), d, out + lanes);
        }
    };
    for (int w = 0; w < 2; ++w) {
        const std::size_t base = i + static_cast<std::size_t>(w) * lanes;
        if (pos >= base + lanes) continue;
        std::uint64_t word = words[w];
        if (pos > base) word &= ~std::uint64_t{0} << (pos - base);
        while (word != 0) {
            const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(word));
            copy_piece();
            const std::size_t end = walk_sequence(p, n, at, stops, code_counts, walk);
            if (end == 0) return {at, true, 0};
            pos = end;
            if (end < round_end && p[end] == LF) s.cut_crlf += walk.kept_before_sequence == CR;
            if (end >= base + lanes) break;
            word &= ~std::uint64_t{0} << (end - base);
        }
    }
    if (pos < round_end) {
        copy_piece();
        walk.lf_after_cut = false;
        return {round_end, false, round_end};
    }
    return {round_end, false, pos};
}

// How a vector of a span with cuts ended.
enum class VectorEnd { whole, stopped, sequence };

// One vector of a span with cuts, at p[i], prev its bytes one place earlier,
// with the masks of its stops (and ESCs that begin sequences), its cuts and
// the cuts one place earlier: up to its first stop, its kept bytes
// compressed to the copy, its cuts counted by value, and its LFs that cuts
// part from a CR paired. At an ESC it walks the sequence; the span goes on
// at *next, past it. In UTF-8 text the bytes kept before a cut are found by
// the sequence rule.
template <StopTest STOP, StopTest CUT, bool COPY, bool SEQUENCES, bool COUNT, bool UTF8 = false>
HWY_INLINE VectorEnd take_cut_vector(D d, const std::uint8_t* p, std::size_t n, std::size_t i, V v, V prev, M stop,
                                     M cut, M prev_cut, const SpanStops& stops, std::uint8_t* copy_to,
                                     Count* code_counts, CutWalk& walk, SpanScan& s, std::size_t* next) {
    const std::size_t lanes = hn::Lanes(d);
    std::size_t end = lanes;
    const bool stopped = STOP != StopTest::none && !hn::AllFalse(d, stop);
    if (stopped) end = static_cast<std::size_t>(hn::FindFirstTrue(d, stop));
    const M valid = hn::FirstN(d, end);
    const M keep = hn::AndNot(cut, valid);
    if (COUNT) count_first_lanes(d, v, prev, end, s);
    // Lane 0 right after a sequence follows a cut that no table says.
    const M after_cut = either(prev_cut, hn::FirstN(d, i == walk.sequence_end ? 1 : 0));
    const M parted = hn::And(hn::And(hn::Eq(v, hn::Set(d, LF)), after_cut), valid);
    if (!hn::AllFalse(d, parted)) {
        for_each_lane(d, parted, [&](std::size_t j) {
            if (UTF8) {
                s.cut_crlf += utf8_last_kept(p, i + j, stops) == CR && p[i + j - 1] != CR;
            } else {
                s.cut_crlf += kept_before(p, i + j, stops, walk) == CR;
            }
        });
    }
    // Within n: the copy is never ahead of the input. A vector that a
    // sequence's ESC ends often has no cut before it.
    const bool cuts = !hn::AllFalse(d, hn::And(cut, valid));
    std::size_t kept = end;
    if (!cuts && COPY) hn::StoreU(v, d, copy_to + (i - walk.lag));
    if (cuts) kept = COPY ? compress_store(d, v, keep, copy_to + (i - walk.lag)) : hn::CountTrue(d, keep);
    walk.lag += end - kept;
    if (CUT != StopTest::one_byte && kept != end) {
        for_each_lane(d, hn::And(cut, valid), [&](std::size_t j) { code_counts[p[i + j]] += 1; });
    }
    walk.lf_after_cut = i + lanes < n && p[i + lanes] == LF && stops.cut[p[i + lanes - 1]];
    if (!stopped) return VectorEnd::whole;
    if (SEQUENCES && p[i + end] == ESC) {
        *next = walk_sequence(p, n, i + end, stops, code_counts, walk);
        if (*next != 0) return VectorEnd::sequence;
    }
    s.length = i + end;
    return VectorEnd::stopped;
}

// The span's counts made whole where the vectors end at `end`: the bytes
// kept, the cuts of a single value counted, and the first and last byte kept
// found.
HWY_INLINE void end_cut_vectors(const std::uint8_t* p, std::size_t end, const SpanStops& stops, Count* code_counts,
                                const CutWalk& walk, std::size_t lag_from, SpanScan& s) {
    if (stops.cuts.only >= 0) code_counts[stops.cuts.only] += static_cast<Count>(walk.lag - lag_from - walk.walked);
    s.kept = end - walk.lag;
    if (s.kept == 0) return;
    std::size_t first = 0;
    for (;;) {
        if (stops.cut[p[first]]) {
            first += 1;
        } else if (stops.sequences && p[first] == ESC) {
            first = sequence_end(p, end, first, [](std::uint8_t) {});  // whole before the end, as when walked
        } else {
            break;
        }
    }
    s.first_kept = p[first];
    s.last_kept = kept_before(p, end, stops, walk);
}

// Byte 0 through the twin, so that each vector load has the byte before it in
// the span, or the sequence it begins; then two vectors a round. A round with
// neither a stop nor a cut nor an ESC, whose first byte is no LF right after
// a cut, is copied and counted as in scan_bytes; any other goes a vector at a
// time through take_cut_vector, and after a sequence the rounds go on past it.
// The two kinds of round run in loops of their own: in one loop the other
// kind's values crowd the clean rounds' counts and tables out of registers
// (/_ on clean text took 1.20 instructions a byte so, now 0.94).
template <StopTest STOP, StopTest CUT, bool COPY, bool SEQUENCES, bool COUNT>
SpanScan scan_cuts_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                      Count* code_counts) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    if (n == 0 || stops.stop[p[0]]) return SpanScan{};
    CutWalk walk;
    SpanScan s;
    std::size_t i = 1;
    if (SEQUENCES && p[0] == ESC) {
        i = walk_sequence(p, n, 0, stops, code_counts, walk);
        if (i == 0) return s;
    } else {
        s = finish_scan_cuts(p, 1, stops, 0, SpanScan{}, copy_to, code_counts);
        walk.lag = 1 - s.kept;
        walk.lf_after_cut = n > 1 && p[1] == LF && stops.cut[p[0]];
    }
    const ByteTables& c = stops.cuts;
    const V low_rows = hn::LoadDup128(d, stops.low_rows), row_bit_low = hn::LoadDup128(d, stops.row_bit_low);
    const V high_rows = hn::LoadDup128(d, stops.high_rows), row_bit_high = hn::LoadDup128(d, stops.row_bit_high);
    const V only = hn::Set(d, static_cast<std::uint8_t>(stops.only));
    const V only_high = hn::Set(d, static_cast<std::uint8_t>(stops.only_high));
    const V cut_low_rows = hn::LoadDup128(d, c.low_rows), cut_row_bit_low = hn::LoadDup128(d, c.row_bit_low);
    const V cut_high_rows = hn::LoadDup128(d, c.high_rows), cut_row_bit_high = hn::LoadDup128(d, c.row_bit_high);
    const V cut_only = hn::Set(d, static_cast<std::uint8_t>(c.only));
    const V cut_only_high = hn::Set(d, static_cast<std::uint8_t>(c.only_high));
    const std::size_t lag_from = walk.lag - walk.walked;
    // Each round adds at most 2 to a lane's count; after a sequence the
    // rounds go on from its end, wherever that is.
    constexpr std::size_t rounds_per_sum = VECTORS_PER_SUM / 2;
    // g++ 12 fails for SVE on the clean rounds' loop of an uncounted run.
    constexpr bool CLEAN_LOOP = COUNT || (COPY && !VOK_SVE_TARGET);
    while (n - i >= 2 * lanes) {
        V cr = hn::Zero(d), lf = hn::Zero(d), crlf = hn::Zero(d);
        std::size_t end = i + std::min((n - i) / (2 * lanes), rounds_per_sum) * 2 * lanes;
        while (i < end) {
            while (i < end) {
                const V v0 = hn::LoadU(d, p + i);
                const V v1 = hn::LoadU(d, p + i + lanes);
                const V prev0 = hn::LoadU(d, p + i - 1);
                const V prev1 = hn::LoadU(d, p + i + lanes - 1);
                const M cut0 = stops_in<CUT>(d, v0, cut_low_rows, cut_row_bit_low, cut_high_rows, cut_row_bit_high,
                                             cut_only, cut_only_high);
                const M cut1 = stops_in<CUT>(d, v1, cut_low_rows, cut_row_bit_low, cut_high_rows, cut_row_bit_high,
                                             cut_only, cut_only_high);
                M stop0 = hn::FirstN(d, 0), stop1 = stop0;
                if (STOP != StopTest::none) {
                    stop0 = stops_in<STOP>(d, v0, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high);
                    stop1 = stops_in<STOP>(d, v1, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high);
                }
                if (hn::AllFalse(d, either(either(cut0, cut1), either(stop0, stop1))) && !walk.lf_after_cut) {
                    if (CLEAN_LOOP) break;
                    copy_and_count_round<COPY, COUNT>(d, v0, v1, prev0, prev1,
                                                      COPY ? copy_to + (i - walk.lag) : nullptr, cr, lf, crlf);
                    i += 2 * lanes;
                    continue;
                }
                std::size_t next = i + 2 * lanes;
                if (SEQUENCES && lanes <= 64 && n - i >= 4 * lanes && !walk.lf_after_cut &&
                    hn::AllFalse(d, either(cut0, cut1))) {
                    const RoundOfSequences round = take_sequence_round(d, p, n, i, stop0, stop1, v0, v1, stops, copy_to,
                                                                       code_counts, walk, s, COPY);
                    if (round.ended_at != 0) {
                        if (round.ended_at == i + 2 * lanes) {
                            if (COUNT) count_in_lanes(d, v0, prev0, cr, lf, crlf);
                            if (COUNT) count_in_lanes(d, v1, prev1, cr, lf, crlf);
                        } else if (round.ended_at - i <= lanes) {
                            if (COUNT) count_first_in_lanes(d, v0, prev0, round.ended_at - i, cr, lf, crlf);
                        } else {
                            if (COUNT) count_in_lanes(d, v0, prev0, cr, lf, crlf);
                            if (COUNT) count_first_in_lanes(d, v1, prev1, round.ended_at - i - lanes, cr, lf, crlf);
                        }
                        if (round.stopped) {
                            s.length = round.ended_at;
                            if (COUNT) add_lane_counts(d, cr, lf, crlf, s);
                            end_cut_vectors(p, s.length, stops, code_counts, walk, lag_from, s);
                            if (COPY) s.copied = s.kept;
                            return s;
                        }
                        next = round.next;
                        if (next != i + 2 * lanes) {
                            const std::size_t rounds_left = (end - i) / (2 * lanes) - 1;
                            end = next + std::min((n - next) / (2 * lanes), rounds_left) * 2 * lanes;
                        }
                        i = next;
                        continue;
                    }
                }
                const M prev_cut0 = stops_in<CUT>(d, prev0, cut_low_rows, cut_row_bit_low, cut_high_rows,
                                                  cut_row_bit_high, cut_only, cut_only_high);
                const M prev_cut1 = stops_in<CUT>(d, prev1, cut_low_rows, cut_row_bit_low, cut_high_rows,
                                                  cut_row_bit_high, cut_only, cut_only_high);
                VectorEnd ended = take_cut_vector<STOP, CUT, COPY, SEQUENCES, COUNT>(d, p, n, i, v0, prev0, stop0, cut0, prev_cut0, stops,
                                                                   copy_to, code_counts, walk, s, &next);
                if (ended == VectorEnd::whole) {
                    ended = take_cut_vector<STOP, CUT, COPY, SEQUENCES, COUNT>(d, p, n, i + lanes, v1, prev1, stop1, cut1, prev_cut1,
                                                             stops, copy_to, code_counts, walk, s, &next);
                }
                if (ended == VectorEnd::stopped) {
                    if (COUNT) add_lane_counts(d, cr, lf, crlf, s);
                    end_cut_vectors(p, s.length, stops, code_counts, walk, lag_from, s);
                    if (COPY) s.copied = s.kept;
                    return s;
                }
                if (next != i + 2 * lanes) {
                    // Past a sequence: as many rounds more as the lane counts hold, and n.
                    const std::size_t rounds_left = (end - i) / (2 * lanes) - 1;
                    end = next + std::min((n - next) / (2 * lanes), rounds_left) * 2 * lanes;
                }
                i = next;
            }

            if (!CLEAN_LOOP || i >= end) break;
            // The round at i is clean, and so may be many after it.
            V clean_cr = cr, clean_lf = lf, clean_crlf = crlf;
            const std::size_t lag = walk.lag;  // a local: the copy's stores may alias walk
            V v0 = hn::LoadU(d, p + i), v1 = hn::LoadU(d, p + i + lanes);
            for (;;) {
                copy_and_count_round<COPY, COUNT>(d, v0, v1, hn::LoadU(d, p + i - 1), hn::LoadU(d, p + i + lanes - 1),
                                                  COPY ? copy_to + (i - lag) : nullptr, clean_cr, clean_lf, clean_crlf);
                i += 2 * lanes;
                if (i >= end) break;
                v0 = hn::LoadU(d, p + i);
                v1 = hn::LoadU(d, p + i + lanes);
                bool clean;
                if (CUT == StopTest::one_byte && STOP == StopTest::none) {
                    clean = hn::AllFalse(d, either(hn::Eq(v0, cut_only), hn::Eq(v1, cut_only)));
                } else {
                    V any = hn::Or(stop_bits<CUT>(d, v0, cut_low_rows, cut_row_bit_low, cut_high_rows,
                                                  cut_row_bit_high, cut_only, cut_only_high),
                                   stop_bits<CUT>(d, v1, cut_low_rows, cut_row_bit_low, cut_high_rows,
                                                  cut_row_bit_high, cut_only, cut_only_high));
                    if (STOP != StopTest::none) {
                        any = hn::Or(any, hn::Or(stop_bits<STOP>(d, v0, low_rows, row_bit_low, high_rows,
                                                                 row_bit_high, only, only_high),
                                                 stop_bits<STOP>(d, v1, low_rows, row_bit_low, high_rows,
                                                                 row_bit_high, only, only_high)));
                    }
                    clean = hn::AllTrue(d, hn::Eq(any, hn::Zero(d)));
                }
                if (!clean) break;
            }
            cr = clean_cr;
            lf = clean_lf;
            crlf = clean_crlf;
        }
        if (COUNT) add_lane_counts(d, cr, lf, crlf, s);
    }
    // One vector more where one fits: the twin, some 30 instructions a byte,
    // takes what is left of every span. Not with sequences, whose rounds it
    // slows more than it gains.
    if (!SEQUENCES && n - i >= lanes) {
        const V v = hn::LoadU(d, p + i);
        const V prev = hn::LoadU(d, p + i - 1);
        const M cut = stops_in<CUT>(d, v, cut_low_rows, cut_row_bit_low, cut_high_rows, cut_row_bit_high, cut_only,
                                    cut_only_high);
        const M prev_cut = stops_in<CUT>(d, prev, cut_low_rows, cut_row_bit_low, cut_high_rows, cut_row_bit_high,
                                         cut_only, cut_only_high);
        M stop = hn::FirstN(d, 0);
        if (STOP != StopTest::none) {
            stop = stops_in<STOP>(d, v, low_rows, row_bit_low, high_rows, row_bit_high, only, only_high);
        }
        std::size_t next = i + lanes;
        if (take_cut_vector<STOP, CUT, COPY, SEQUENCES, COUNT>(d, p, n, i, v, prev, stop, cut, prev_cut, stops,
                                                               copy_to, code_counts, walk, s,
                                                               &next) == VectorEnd::stopped) {
            end_cut_vectors(p, s.length, stops, code_counts, walk, lag_from, s);
            if (COPY) s.copied = s.kept;
            return s;
        }
        i = next;
    }
    end_cut_vectors(p, i, stops, code_counts, walk, lag_from, s);
    return finish_scan_cuts(p, n, stops, i, s, copy_to, code_counts);
}

template <StopTest STOP, StopTest CUT, bool COUNT>
SpanScan scan_cuts_with(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                        Count* code_counts) {
    // With sequences an ESC is found as a stop is: there are stops to test.
    // Such runs count their line ends even where none is shown, which halves
    // the instances of this, the largest kernel; the walk of each sequence
    // costs far more than the counting.
    if (STOP != StopTest::none && (CUT == StopTest::none || stops.sequences)) {
        return copy_to == nullptr ? scan_cuts_as<STOP, CUT, false, true, true>(p, n, stops, copy_to, code_counts)
                                  : scan_cuts_as<STOP, CUT, true, true, true>(p, n, stops, copy_to, code_counts);
    }
    if constexpr (CUT != StopTest::none) {
        return copy_to == nullptr ? scan_cuts_as<STOP, CUT, false, false, COUNT>(p, n, stops, copy_to, code_counts)
                                  : scan_cuts_as<STOP, CUT, true, false, COUNT>(p, n, stops, copy_to, code_counts);
    }
    return SpanScan{};  // no instance: see scan_cuts_stopping
}

template <StopTest STOP, bool COUNT>
SpanScan scan_cuts_stopping(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                            Count* code_counts) {
    const ByteTables& c = stops.cuts;
    // No cut but sequences: no cut test. g++ 12 fails on that instance for
    // SVE, which tests the empty tables instead.
#if !VOK_SVE_TARGET
    if (STOP != StopTest::none && !c.any && stops.sequences) {
        return scan_cuts_with<STOP, StopTest::none, COUNT>(p, n, stops, copy_to, code_counts);
    }
#endif
    if (c.only >= 0) return scan_cuts_with<STOP, StopTest::one_byte, COUNT>(p, n, stops, copy_to, code_counts);
    if constexpr (STOP != StopTest::any_byte) {
        if (!c.above_7f) return scan_cuts_with<STOP, StopTest::below_80, COUNT>(p, n, stops, copy_to, code_counts);
        if (c.only_high >= 0) {
            return scan_cuts_with<STOP, StopTest::below_80_and_one, COUNT>(p, n, stops, copy_to, code_counts);
        }
    }
    return scan_cuts_with<STOP, StopTest::any_byte, COUNT>(p, n, stops, copy_to, code_counts);
}

// The stops of a run with cuts in its spans are its line ends, and ESC
// without e; with e the ESCs that begin sequences are found as stops are.
// No run stops these spans at a byte above 7F, which is only cut there; the
// tests' stop sets do, and take the fewest instances: counted, and with the
// full test for cuts of more than one value.
template <bool COUNT>
SpanScan scan_cuts_counting(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                            Count* code_counts) {
    if (!stops.any) return scan_cuts_stopping<StopTest::none, COUNT>(p, n, stops, copy_to, code_counts);
    if (!stops.above_7f) return scan_cuts_stopping<StopTest::below_80, COUNT>(p, n, stops, copy_to, code_counts);
    return scan_cuts_stopping<StopTest::any_byte, true>(p, n, stops, copy_to, code_counts);
}

SpanScan scan_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                   Count* code_counts) {
    return scan_cuts_counting<true>(p, n, stops, copy_to, code_counts);
}

SpanScan scan_cuts_uncounted(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                             Count* code_counts) {
    return scan_cuts_counting<false>(p, n, stops, copy_to, code_counts);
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

// The error kinds that byte `second` after byte `first` may show, by the
// three tables above, in every 128-bit block.
HWY_INLINE V pair_errors(D d, V first_high_table, V first_low_table, V second_high_table, V first, V second) {
    return hn::And(hn::And(hn::TableLookupBytes(first_high_table, hn::ShiftRight<4>(first)),
                           hn::TableLookupBytes(first_low_table, hn::And(first, hn::Set(d, 0x0F)))),
                   hn::TableLookupBytes(second_high_table, hn::ShiftRight<4>(second)));
}

// Not zero in a lane whose byte breaks the rule after the three bytes before
// it; the three tables come first.
HWY_INLINE V utf8_errors(D d, V first_high_table, V first_low_table, V second_high_table, V v, V prev1, V prev2,
                         V prev3) {
    const V special = pair_errors(d, first_high_table, first_low_table, second_high_table, prev1, v);
    const V third = hn::SaturatedSub(prev2, hn::Set(d, 0xE0 - 0x80));   // high bit: prev2 is E0-FF
    const V fourth = hn::SaturatedSub(prev3, hn::Set(d, 0xF0 - 0x80));  // high bit: prev3 is F0-FF
    const V must_continue = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
    return hn::Xor(must_continue, special);
}

HWY_INLINE bool has_high_bit(D d, V v) { return !hn::AllFalse(d, hn::Ne(hn::And(v, hn::Set(d, 0x80)), hn::Zero(d))); }

// Whether the bytes before p[i], whole characters from a boundary, end in a sequence begun but not ended.
HWY_INLINE bool ends_inside_sequence(const std::uint8_t* p, std::size_t i) {
    return p[i - 1] >= 0xC0 || p[i - 2] >= 0xE0 || p[i - 3] >= 0xF0;
}

// Where the scalar twin takes over from i, the bytes before it checked from a
// boundary: at the last byte of 80-FF there that is no continuation. Such a
// byte at p[i - 1] may begin no sequence at all (C0, C1, F5-FF), an error
// the lookup sees only at the byte after it, so the twin must look at it again.
HWY_INLINE std::size_t boundary_before(const std::uint8_t* p, std::size_t i) {
    for (std::size_t back = 1; back <= 3; ++back) {
        const std::uint8_t b = p[i - back];
        if (b < 0x80) return i;
        if (b >= 0xC0) return i - back;
    }
    return i;
}

// A scalar start reaches a boundary at least three bytes in, so that the
// three bytes before each vector are the text's own; whole pairs of vectors
// follow while they hold no stop and break no rule; the scalar twin ends the
// span at its exact end, from the last boundary before the pair that ended them.
template <bool STOPS, bool COPY>
SpanScan scan_utf8_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    SpanScan s = finish_scan_utf8(p, n < 6 ? n : 6, stops, 0, SpanScan{});
    if (s.length < 3 || s.length + 2 * lanes > n) return finish_scan_utf8(p, n, stops, s.length, s);
    if (COPY) {
        std::memcpy(copy_to, p, s.length);
        s.copied = s.length;
    }
    const V low_rows = hn::LoadDup128(d, stops.low_rows), row_bit_low = hn::LoadDup128(d, stops.row_bit_low);
    const V first_high_table = hn::LoadDup128(d, first_high);
    const V first_low_table = hn::LoadDup128(d, first_low);
    const V second_high_table = hn::LoadDup128(d, second_high);
    std::size_t i = s.length;
    bool after_ascii = false;  // the vector before was all ASCII, so no sequence runs on from it
    // Two vectors a round, each adding at most 1 to a lane's count.
    constexpr std::size_t rounds_per_sum = VECTORS_PER_SUM / 2;
    bool broken = false;
    while (!broken && n - i >= 2 * lanes) {
        const std::size_t end = i + std::min((n - i) / (2 * lanes), rounds_per_sum) * 2 * lanes;
        V cr = hn::Zero(d), lf = hn::Zero(d), crlf = hn::Zero(d);
        for (; i < end; i += 2 * lanes) {
            const V v0 = hn::LoadU(d, p + i);
            const V v1 = hn::LoadU(d, p + i + lanes);
            if (STOPS && !hn::AllFalse(d, either(stops_below_80(d, v0, low_rows, row_bit_low),
                                                stops_below_80(d, v1, low_rows, row_bit_low)))) {
                broken = true;
                break;
            }
            const V prev0 = hn::LoadU(d, p + i - 1);
            const V prev1 = hn::LoadU(d, p + i + lanes - 1);
            if (!has_high_bit(d, hn::Or(v0, v1))) {
                if (!after_ascii && ends_inside_sequence(p, i)) {
                    broken = true;
                    break;
                }
                after_ascii = true;
            } else {
                // Each vector after the three bytes before it.
                const V errors0 = utf8_errors(d, first_high_table, first_low_table, second_high_table, v0, prev0,
                                              hn::LoadU(d, p + i - 2), hn::LoadU(d, p + i - 3));
                const V errors1 = utf8_errors(d, first_high_table, first_low_table, second_high_table, v1, prev1,
                                              hn::LoadU(d, p + i + lanes - 2), hn::LoadU(d, p + i + lanes - 3));
                const V errors = hn::Or(errors0, errors1);
                if (!hn::AllFalse(d, hn::Ne(errors, hn::Zero(d)))) {
                    broken = true;
                    break;
                }
                after_ascii = !has_high_bit(d, v1);
            }
            if (COPY) {
                hn::StoreU(v0, d, copy_to + i);
                hn::StoreU(v1, d, copy_to + i + lanes);
                s.copied = i + 2 * lanes;
            }
            count_in_lanes(d, v0, prev0, cr, lf, crlf);
            count_in_lanes(d, v1, prev1, cr, lf, crlf);
        }
        add_lane_counts(d, cr, lf, crlf, s);
    }
    // The bytes between the boundary and i belong to a sequence: no CR or LF
    // to count again. Copied, they may lie past the span's end.
    s = finish_scan_utf8(p, n, stops, boundary_before(p, i), s);
    if (s.copied > s.length) s.copied = s.length;
    return s;
}

HWY_INLINE M at_least(D d, V v, std::uint8_t least) { return hn::Eq(hn::Max(v, hn::Set(d, least)), v); }

HWY_INLINE M is_continuation(D d, V v) { return hn::Eq(hn::And(v, hn::Set(d, 0xC0)), hn::Set(d, 0x80)); }

// Whether each lane's byte b0 begins a whole well-formed sequence: b1 fits it
// as its second byte, and the third and fourth bytes its length asks for are
// continuations (c2, c3).
HWY_INLINE M begins_whole(D d, V first_high_table, V first_low_table, V second_high_table, V b0, V b1, M c2, M c3) {
    const V errors = pair_errors(d, first_high_table, first_low_table, second_high_table, b0, b1);
    const M fits = hn::And(at_least(d, b0, 0xC0), hn::Eq(errors, hn::Zero(d)));
    return hn::And(fits, either(hn::Not(at_least(d, b0, 0xE0)),
                                hn::And(c2, either(hn::Not(at_least(d, b0, 0xF0)), c3))));
}

// The lanes of the vector at p[i] that hold a byte of a whole well-formed
// sequence: the first byte of one, or up to three bytes after a first byte
// whose length reaches them. Where sequences begin whole is found for the
// vector at p[i - 3] and the one at p[i], which overlap on all but the
// three places before i; the places one, two and three before each lane are
// read back from a store of both.
HWY_INLINE M in_whole_sequence(D d, const std::uint8_t* p, std::size_t i) {
    const V first_high_table = hn::LoadDup128(d, first_high);
    const V first_low_table = hn::LoadDup128(d, first_low);
    const V second_high_table = hn::LoadDup128(d, second_high);
    const V before3 = hn::LoadU(d, p + i - 3), before2 = hn::LoadU(d, p + i - 2), before1 = hn::LoadU(d, p + i - 1);
    const V v = hn::LoadU(d, p + i);
    const V after1 = hn::LoadU(d, p + i + 1), after2 = hn::LoadU(d, p + i + 2), after3 = hn::LoadU(d, p + i + 3);
    const M begins_here = begins_whole(d, first_high_table, first_low_table, second_high_table, v, after1,
                                       is_continuation(d, after2), is_continuation(d, after3));
    const M begins_before = begins_whole(d, first_high_table, first_low_table, second_high_table, before3, before2,
                                         is_continuation(d, before1), is_continuation(d, v));
    // begins[3 + k]: whether a whole sequence begins at p[i + k], k from -3.
    HWY_ALIGN std::uint8_t begins[HWY_MAX_BYTES + 8];
    hn::Store(hn::VecFromMask(d, begins_before), d, begins);
    hn::StoreU(hn::VecFromMask(d, begins_here), d, begins + 3);
    const V zero = hn::Zero(d);
    const M second = hn::Ne(hn::LoadU(d, begins + 2), zero);
    const M third = hn::And(hn::Ne(hn::LoadU(d, begins + 1), zero), at_least(d, before2, 0xE0));
    const M fourth = hn::And(hn::Ne(hn::Load(d, begins), zero), at_least(d, before3, 0xF0));
    return either(either(begins_here, second), either(third, fourth));
}

// One vector of a UTF-8 span with cuts, at p[i]: a byte 80-FF in no whole
// sequence is cut by its value or kept, as a byte below 80 is; then through
// take_cut_vector. `strays`: set when it holds such a byte.
// It loads its tables itself, so that the loop of whole rounds keeps its own
// in registers. It reads three bytes past the vector.
template <bool STOPS, bool COPY>
HWY_INLINE bool take_utf8_cut_vector(D d, const std::uint8_t* p, std::size_t n, std::size_t i,
                                     const SpanStops& stops, std::uint8_t* copy_to, Count* code_counts,
                                     CutWalk& walk, SpanScan& s, bool& strays) {
    const ByteTables& c = stops.cuts;
    const V cut_low_rows = hn::LoadDup128(d, c.low_rows), cut_row_bit_low = hn::LoadDup128(d, c.row_bit_low);
    const V cut_high_rows = hn::LoadDup128(d, c.high_rows), cut_row_bit_high = hn::LoadDup128(d, c.row_bit_high);
    const V before1 = hn::LoadU(d, p + i - 1);
    const V v = hn::LoadU(d, p + i);
    // Below 80 alone, no byte is in a sequence.
    const M in_sequence = has_high_bit(d, v) ? in_whole_sequence(d, p, i) : hn::FirstN(d, 0);
    const V zero = hn::Zero(d);
    const M by_value = stops_in<StopTest::any_byte>(d, v, cut_low_rows, cut_row_bit_low, cut_high_rows,
                                                    cut_row_bit_high, zero, zero);
    const M cut = hn::AndNot(in_sequence, by_value);
    // Of the byte before each: a byte of a sequence too, so more than the cuts;
    // take_cut_vector looks again at an LF after one.
    const M before_by_value = stops_in<StopTest::any_byte>(d, before1, cut_low_rows, cut_row_bit_low, cut_high_rows,
                                                           cut_row_bit_high, zero, zero);
    const M stop = STOPS ? stops_below_80(d, v, hn::LoadDup128(d, stops.low_rows), hn::LoadDup128(d, stops.row_bit_low))
                         : hn::FirstN(d, 0);
    const M loose = hn::AndNot(in_sequence, at_least(d, v, 0x80));
    if (!hn::AllFalse(d, loose)) strays = true;
    std::size_t next = 0;
    return take_cut_vector<STOPS ? StopTest::below_80 : StopTest::none, StopTest::any_byte, COPY, false, true, true>(
               d, p, n, i, v, before1, stop, cut, before_by_value, stops, copy_to, code_counts, walk, s, &next) !=
           VectorEnd::whole;
}

// Where the vectors of scan_utf8_cuts end at `end`, a boundary: the bytes
// kept, and the first and last of them.
HWY_INLINE void end_utf8_cut_vectors(const std::uint8_t* p, std::size_t end, const SpanStops& stops,
                                     const CutWalk& walk, SpanScan& s) {
    s.kept = end - walk.lag;
    s.first_kept = s.kept == 0 ? -1 : utf8_first_kept(p, end, stops);
    s.last_kept = s.kept == 0 ? -1 : utf8_last_kept(p, end, stops);
}

// Where the twin takes over from i after vectors that took each byte as it
// is: at the first byte of a whole sequence that runs on past i, whose bytes
// before i were kept and hold no CR or LF, else at i.
HWY_INLINE std::size_t start_of_sequence_across(const std::uint8_t* p, std::size_t n, std::size_t i) {
    for (std::size_t back = 1; back <= 3; ++back) {
        const std::uint8_t b = p[i - back];
        if (b < 0x80) return i;
        if (b >= 0xC0) return whole_sequence_at(p, n, i - back) > back ? i - back : i;
    }
    return i;
}

// As scan_utf8_as, but a round that holds a stop or a cut below 80, or breaks
// the rule, goes a vector at a time through take_utf8_cut_vector, which reads
// three bytes past the vector, so only where they come before n. The rule's
// lookup clears a round only after well-formed text: after a round taken
// whole, whose last sequence the next may break, such vectors begin at the
// last boundary before the round; after vectors that held bytes in no
// sequence, the next round goes a vector at a time too, as the next bytes
// are likely to hold more.
template <bool STOPS, bool COPY>
SpanScan scan_utf8_cuts_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                           Count* code_counts) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    SpanScan s = finish_scan_utf8_cuts(p, n < 6 ? n : 6, stops, 0, SpanScan{}, copy_to, code_counts);
    if (s.length < 3 || n - s.length < 2 * lanes) {
        return finish_scan_utf8_cuts(p, n, stops, s.length, s, copy_to, code_counts);
    }
    std::size_t i = s.length;
    CutWalk walk;
    walk.lag = i - s.kept;
    std::uint8_t* to = COPY ? copy_to + s.kept : nullptr;  // where the copy of p[i] goes
    // How the bytes before i end: whole characters; a round taken whole, which
    // may end inside a sequence; or bytes in no sequence, maybe (the twin's).
    enum class Tail { whole, open, loose } tail = Tail::loose;
    // Each round adds at most 2 to a lane's count.
    constexpr std::size_t rounds_per_sum = VECTORS_PER_SUM / 2;
    while (n - i >= 2 * lanes) {
        // Whole rounds in a loop of their own, which keeps its vectors in
        // registers, away from those of the vectors taken one at a time. The
        // bytes below 80 that stop or are cut: row_bit_low is the same in both sets.
        const V marked_low_rows = hn::Or(hn::LoadDup128(d, stops.low_rows), hn::LoadDup128(d, stops.cuts.low_rows));
        const V row_bit_low = hn::LoadDup128(d, stops.row_bit_low);
        const V first_high_table = hn::LoadDup128(d, first_high);
        const V first_low_table = hn::LoadDup128(d, first_low);
        const V second_high_table = hn::LoadDup128(d, second_high);
        V cr = hn::Zero(d), lf = hn::Zero(d), crlf = hn::Zero(d);
        std::size_t rounds = 0;
        bool whole_round = true;
        while (rounds < rounds_per_sum && n - i >= 2 * lanes) {
            const V v0 = hn::LoadU(d, p + i);
            const V v1 = hn::LoadU(d, p + i + lanes);
            whole_round = false;
            Tail next_tail = Tail::whole;
            // Tests of all lanes zero, which need no vector of all ones.
            const V marked = hn::Or(low_row_bits(d, v0, marked_low_rows, row_bit_low),
                                    low_row_bits(d, v1, marked_low_rows, row_bit_low));
            if (hn::AllTrue(d, hn::Eq(marked, hn::Zero(d)))) {
                if (hn::AllTrue(d, hn::Eq(hn::And(hn::Or(v0, v1), hn::Set(d, 0x80)), hn::Zero(d)))) {
                    whole_round = tail != Tail::open || !ends_inside_sequence(p, i);
                } else if (tail != Tail::loose) {
                    const V errors0 =
                        utf8_errors(d, first_high_table, first_low_table, second_high_table, v0,
                                    hn::LoadU(d, p + i - 1), hn::LoadU(d, p + i - 2), hn::LoadU(d, p + i - 3));
                    const V errors1 = utf8_errors(d, first_high_table, first_low_table, second_high_table, v1,
                                                  hn::LoadU(d, p + i + lanes - 1), hn::LoadU(d, p + i + lanes - 2),
                                                  hn::LoadU(d, p + i + lanes - 3));
                    whole_round = hn::AllTrue(d, hn::Eq(hn::Or(errors0, errors1), hn::Zero(d)));
                    next_tail = Tail::open;
                }
            }
            if (!whole_round) break;
            if (COPY) {
                hn::StoreU(v0, d, to);
                hn::StoreU(v1, d, to + lanes);
                to += 2 * lanes;
            }
            count_in_lanes(d, v0, hn::LoadU(d, p + i - 1), cr, lf, crlf);
            count_in_lanes(d, v1, hn::LoadU(d, p + i + lanes - 1), cr, lf, crlf);
            tail = next_tail;
            i += 2 * lanes;
            rounds += 1;
            if (tail != Tail::whole) continue;
            // After ASCII, the rounds of ASCII with no byte marked in a loop
            // of their own, which needs fewer registers than the rule's test.
            while (rounds < rounds_per_sum && n - i >= 2 * lanes) {
                const V a0 = hn::LoadU(d, p + i);
                const V a1 = hn::LoadU(d, p + i + lanes);
                const V marked_or_high = hn::Or(hn::Or(low_row_bits(d, a0, marked_low_rows, row_bit_low),
                                                       low_row_bits(d, a1, marked_low_rows, row_bit_low)),
                                                hn::And(hn::Or(a0, a1), hn::Set(d, 0x80)));
                if (!hn::AllTrue(d, hn::Eq(marked_or_high, hn::Zero(d)))) break;
                // Not copy_and_count_round: g++ 12 allocates the registers of
                // this loop worse with it (/w on LF text 0.92 to 0.95).
                if (COPY) {
                    hn::StoreU(a0, d, to);
                    hn::StoreU(a1, d, to + lanes);
                    to += 2 * lanes;
                }
                count_in_lanes(d, a0, hn::LoadU(d, p + i - 1), cr, lf, crlf);
                count_in_lanes(d, a1, hn::LoadU(d, p + i + lanes - 1), cr, lf, crlf);
                i += 2 * lanes;
                rounds += 1;
            }
        }
        if (rounds != 0) add_lane_counts(d, cr, lf, crlf, s);
        if (whole_round) continue;
        if (n - i < 2 * lanes + 3) break;
        if (tail == Tail::open) i = boundary_before(p, i);  // the bytes between hold no CR or LF
        bool strays = false;
        for (int k = 0; k < 2; ++k, i += lanes) {
            if (take_utf8_cut_vector<STOPS, COPY>(d, p, n, i, stops, copy_to, code_counts, walk, s, strays)) {
                end_utf8_cut_vectors(p, s.length, stops, walk, s);
                if (COPY) s.copied = s.kept;
                return s;
            }
        }
        tail = strays ? Tail::loose : Tail::whole;
        if (COPY) to = copy_to + (i - walk.lag);
    }
    i = tail == Tail::open ? boundary_before(p, i) : start_of_sequence_across(p, n, i);
    end_utf8_cut_vectors(p, i, stops, walk, s);
    return finish_scan_utf8_cuts(p, n, stops, i, s, copy_to, code_counts);
}

SpanScan scan_utf8_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                        Count* code_counts) {
    if (copy_to == nullptr) {
        return stops.any ? scan_utf8_cuts_as<true, false>(p, n, stops, copy_to, code_counts)
                         : scan_utf8_cuts_as<false, false>(p, n, stops, copy_to, code_counts);
    }
    return stops.any ? scan_utf8_cuts_as<true, true>(p, n, stops, copy_to, code_counts)
                     : scan_utf8_cuts_as<false, true>(p, n, stops, copy_to, code_counts);
}

SpanScan scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    if (copy_to == nullptr) {
        return stops.any ? scan_utf8_as<true, false>(p, n, stops, copy_to) : scan_utf8_as<false, false>(p, n, stops, copy_to);
    }
    return stops.any ? scan_utf8_as<true, true>(p, n, stops, copy_to) : scan_utf8_as<false, true>(p, n, stops, copy_to);
}

// Two-byte modes. A block of 64 bytes is read into bit masks, one bit a
// byte: the bytes that may begin a pair, end one, stop a span, and the line
// ends. A pair may begin where a byte that may begin one has a byte that may
// end one after it; the pass takes the first of each run of such places, the
// third, and so on, for the byte after a pair begins no other. So the pairs
// begin at even offsets from the start of each run, found for the whole block
// by one add that carries through the runs that start at odd bits (as the
// runs of backslashes of JSON text are found); a pair begun at the block's
// last byte carries into the next. A stop that no pair holds ends the span.
constexpr std::size_t PAIR_BLOCK = 64;
constexpr std::uint64_t EVEN_BITS = 0x5555555555555555u;

HWY_INLINE std::uint64_t mask_bits(D d, M m) {
    std::uint8_t bytes[8] = {};
    (void)hn::StoreMaskBits(d, m, bytes);
    std::uint64_t bits;
    std::memcpy(&bits, bytes, sizeof bits);
    return bits;
}

// The places in a block where the pass begins a pair, from the places where
// one may begin; `carried` is 1 when the block's first byte ends a pair begun
// before it.
HWY_INLINE std::uint64_t pair_beginnings(std::uint64_t may_begin, std::uint64_t carried) {
    may_begin &= ~carried;
    const std::uint64_t run_starts = may_begin & ~(may_begin << 1);
    // The runs that start at an odd bit are carried out of may_begin: a bit
    // of a run left in `even_runs` is a run that starts at an even bit.
    const std::uint64_t even_runs = may_begin + (run_starts & ~EVEN_BITS);
    return may_begin & ~(even_runs ^ EVEN_BITS);
}

HWY_INLINE void count_line_end_bits(std::uint64_t cr, std::uint64_t lf, std::uint64_t cr_before, SpanScan& s) {
    s.cr += static_cast<Count>(__builtin_popcountll(cr));
    s.lf += static_cast<Count>(__builtin_popcountll(lf));
    s.crlf += static_cast<Count>(__builtin_popcountll(lf & ((cr << 1) | cr_before)));
}

// The masks of one vector of a block at bit k: the bytes that may begin a
// pair, end one, stop a span, and the CRs and LFs.
struct PairMasks {
    std::uint64_t first = 0, second = 0, stop = 0, cr = 0, lf = 0;
};

HWY_INLINE void add_line_end_masks(D d, V v, std::size_t k, PairMasks& m) {
    m.cr |= mask_bits(d, hn::Eq(v, hn::Set(d, CR))) << k;
    m.lf |= mask_bits(d, hn::Eq(v, hn::Set(d, LF))) << k;
}

// Blocks while a byte follows the block, which tells whether its last byte
// begins a pair; the scalar twin takes the rest. With CLASSES, one lookup of
// the pair classes tells all three sets; else each set has its nibble
// tables. A vector longer than the block, or not a whole part of it (an SVE
// length such as 48 bytes), leaves it all to the twin.
template <bool CLASSES, bool COPY>
SpanScan scan_pairs_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    if (lanes > PAIR_BLOCK || PAIR_BLOCK % lanes != 0) return vok::scan_pairs(p, n, stops, copy_to);
    const PairClasses& c = stops.pair_classes;
    const V pair_low = hn::LoadDup128(d, c.low[0]), pair_high = hn::LoadDup128(d, c.high[0]);
    const V stop_low = hn::LoadDup128(d, c.low[1]), stop_high = hn::LoadDup128(d, c.high[1]);
    const V first_bits = hn::Set(d, c.first_bits), second_bits = hn::Set(d, c.second_bits);
    const ByteTables& f = stops.pair_first;
    const ByteTables& e = stops.pair_second;
    const V first_low = hn::LoadDup128(d, f.low_rows), first_low_bit = hn::LoadDup128(d, f.row_bit_low);
    const V first_high = hn::LoadDup128(d, f.high_rows), first_high_bit = hn::LoadDup128(d, f.row_bit_high);
    const V second_low = hn::LoadDup128(d, e.low_rows), second_low_bit = hn::LoadDup128(d, e.row_bit_low);
    const V second_high = hn::LoadDup128(d, e.high_rows), second_high_bit = hn::LoadDup128(d, e.row_bit_high);
    const V low_rows = hn::LoadDup128(d, stops.low_rows), row_bit_low = hn::LoadDup128(d, stops.row_bit_low);
    const V high_rows = hn::LoadDup128(d, stops.high_rows), row_bit_high = hn::LoadDup128(d, stops.row_bit_high);
    const V unused = hn::Zero(d);
    SpanScan s;
    std::uint64_t carried = 0;    // the block's first byte ends a pair
    std::uint64_t cr_before = 0;  // the byte before the block is a CR
    std::size_t i = 0;
    while (n - i > PAIR_BLOCK) {
        PairMasks m;
        for (std::size_t k = 0; k < PAIR_BLOCK; k += lanes) {
            const V v = hn::LoadU(d, p + i + k);
            if (CLASSES) {
                const V low = hn::And(v, hn::Set(d, 0x0F));
                const V high = hn::ShiftRight<4>(v);
                const V pair = hn::And(hn::TableLookupBytes(pair_low, low), hn::TableLookupBytes(pair_high, high));
                const V stop = hn::And(hn::TableLookupBytes(stop_low, low), hn::TableLookupBytes(stop_high, high));
                m.first |= mask_bits(d, hn::Ne(hn::And(pair, first_bits), hn::Zero(d))) << k;
                m.second |= mask_bits(d, hn::Ne(hn::And(pair, second_bits), hn::Zero(d))) << k;
                m.stop |= mask_bits(d, hn::Ne(stop, hn::Zero(d))) << k;
            } else {
                m.first |= mask_bits(d, stops_in<StopTest::any_byte>(d, v, first_low, first_low_bit, first_high,
                                                                     first_high_bit, unused, unused)) << k;
                m.second |= mask_bits(d, stops_in<StopTest::any_byte>(d, v, second_low, second_low_bit, second_high,
                                                                      second_high_bit, unused, unused)) << k;
                m.stop |= mask_bits(d, stops_in<StopTest::any_byte>(d, v, low_rows, row_bit_low, high_rows,
                                                                    row_bit_high, unused, unused)) << k;
            }
            add_line_end_masks(d, v, k, m);
            // Within n, so past the span's end only.
            if (COPY) hn::StoreU(v, d, copy_to + i + k);
        }
        const std::uint64_t second_after = (stops.pair_part[p[i + PAIR_BLOCK]] & PAIR_SECOND) != 0;
        const std::uint64_t begins = pair_beginnings(m.first & ((m.second >> 1) | (second_after << 63)), carried);
        const std::uint64_t ends = m.stop & ~(begins | (begins << 1) | carried);
        if (ends != 0) {
            const int at = __builtin_ctzll(ends);
            const std::uint64_t before = (std::uint64_t{1} << at) - 1;
            count_line_end_bits(m.cr & before, m.lf & before, cr_before, s);
            s.length = i + static_cast<std::size_t>(at);
            if (COPY) s.copied = s.length;
            return s;
        }
        count_line_end_bits(m.cr, m.lf, cr_before, s);
        carried = begins >> 63;
        cr_before = m.cr >> 63;
        i += PAIR_BLOCK;
        if (COPY) s.copied = i;
    }
    return finish_scan_pairs(p, n, stops, i + carried, s);
}

template <bool CLASSES>
SpanScan scan_pairs_with(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    return copy_to == nullptr ? scan_pairs_as<CLASSES, false>(p, n, stops, copy_to)
                              : scan_pairs_as<CLASSES, true>(p, n, stops, copy_to);
}

SpanScan scan_pair_spans(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to) {
    return stops.pair_classes.fits ? scan_pairs_with<true>(p, n, stops, copy_to)
                                   : scan_pairs_with<false>(p, n, stops, copy_to);
}

}  // namespace
#endif

const TargetKernels* target_kernels() {
#if !VOK_VECTOR_TARGET
    return nullptr;
#else
#ifdef HWY_TARGET_STR
#define VOK_TARGET_FEATURES HWY_TARGET_STR
#else
#define VOK_TARGET_FEATURES ""
#endif
    static_assert(cpu_features_known(VOK_TARGET_FEATURES),
                  "Highway compiles this target for an instruction set that cpu_features.hpp cannot check");
    // An SVE target whose vectors Highway holds shorter than SVE's longest, 256
    // bytes, is compiled for that length alone.
#if VOK_SVE_TARGET && HWY_MAX_BYTES < 256
    constexpr std::size_t vector_bytes = HWY_MAX_BYTES;
#else
    constexpr std::size_t vector_bytes = 0;
#endif
    static constexpr SpanKernels set = {HWY_TARGET, scan_bytes,      scan_utf8,         scan_pair_spans,     scan_cuts,
                                        scan_lines, scan_utf8_cuts, scan_bytes_uncounted, scan_cuts_uncounted};
    static constexpr TargetKernels target = {&set, VOK_TARGET_FEATURES, vector_bytes};
    return &target;
#undef VOK_TARGET_FEATURES
#endif
}

#undef VOK_VECTOR_TARGET
#undef VOK_SVE_TARGET
}  // namespace HWY_NAMESPACE
}  // namespace vok
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Highway's headers report a broken assertion of theirs, which debug builds
// check, through this routine of its library; the library is not linked.
namespace hwy {
HWY_NORETURN void Abort(const char* file, int line, const char* format, ...) {
    std::fprintf(stderr, "Highway assertion at %s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}
}  // namespace hwy

namespace vok {

namespace {

// Highway's chooser lives in a library whose start-up calibrates a timer for
// some milliseconds, more than a whole run on a small file takes, so the
// choice is made here instead, from Highway's own list of its targets, best
// first (a null pointer for each it did not compile), and what it compiles
// each for.
using TargetKernelsOf = const TargetKernels* (*)();
constexpr TargetKernelsOf highway_targets[] = {HWY_CHOOSE_TARGET_LIST(target_kernels)};
constexpr std::size_t most_sets = sizeof highway_targets / sizeof highway_targets[0] + 1;

// The kernel sets of the build and those this processor runs, best first,
// each ended by a null pointer.
const SpanKernels* compiled[most_sets];
const SpanKernels* runnable[most_sets];

// The baseline, which the whole program is compiled for, runs wherever the
// program does.
bool processor_runs(const TargetKernels& target) {
    if (target.kernels->target == HWY_STATIC_TARGET) return true;
    if (target.vector_bytes != 0 && sve_vector_bytes() != target.vector_bytes) return false;
    return processor_has(target.features);
}

void find_kernels() {
    std::size_t compiled_count = 0, runnable_count = 0;
    for (TargetKernelsOf kernels_of : highway_targets) {
        const TargetKernels* target = kernels_of != nullptr ? kernels_of() : nullptr;
        if (target == nullptr) continue;
        compiled[compiled_count++] = target->kernels;
        if (processor_runs(*target)) runnable[runnable_count++] = target->kernels;
    }
    compiled[compiled_count] = runnable[runnable_count] = nullptr;
}

// Found on first use; the program has one thread.
bool kernels_found = false;

void find_kernels_once() {
    if (!kernels_found) find_kernels();
    kernels_found = true;
}

}  // namespace

// The kernel sets this processor runs and those of the build, each ended by
// a null pointer; only the tests list them, and declare them
// (tests/common/kernel_sets.hpp).
const SpanKernels* const* runnable_vector_kernels() {
    find_kernels_once();
    return runnable;
}

const SpanKernels* const* compiled_vector_kernels() {
    find_kernels_once();
    return compiled;
}

const SpanKernels& vector_kernels() {
    const SpanKernels* best = runnable_vector_kernels()[0];
    return best != nullptr ? *best : scalar_kernels();
}

}  // namespace vok
#endif
