// The line-end conversions of l, r and d inside a span, each byte of it taken
// as keep_byte takes it, so that the span writes the bytes and moves the
// counters the steps of its bytes would. Both kernel sets walk their CRs and
// LFs with it; the scalar one walks every byte with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "filter/byte_step.hpp"
#include "filter/span_scan.hpp"

namespace vok {

// How far a span of scan_lines has gone.
struct LineWalk {
    std::size_t i = 0;  // the next input byte
    std::size_t o = 0;  // where its bytes go in the copy
    int prev_out = -1;  // the byte the output side ends in
    bool withheld = false;  // with d, the CR at p[i - 1] waits for p[i]
    LineScan scan;
};

inline LineWalk begin_line_walk(int prev_out) {
    LineWalk w;
    w.prev_out = prev_out;
    return w;
}

inline LineScan end_line_walk(const LineWalk& w, std::uint8_t* copy_to) {
    LineScan s = w.scan;
    s.out_cr = s.span.cr + s.lf_converted - s.cr_removed;
    s.out_lf = s.span.lf + s.cr_converted;
    s.span.length = w.i;
    s.written = w.o;
    if (copy_to != nullptr) s.span.copied = w.i;
    return s;
}

// The step of p[w.i], a byte that the span keeps, as keep_byte takes it: the
// CR that d withheld settled or the LF a CR that r holds needs (never both,
// for with d no CR is written as one), then a CR withheld, or the byte
// written with the CR that l puts before an LF. False, with w as it was, when
// the byte needs a step of its own or its bytes do not fit in room. The
// output's CRs and LFs are made from the input's and the conversions when
// the walk ends; only its pairs are counted.
template <unsigned CONVERSIONS>
[[gnu::always_inline]] inline bool walk_byte(const std::uint8_t* p, const SpanStops& stops, std::uint8_t* copy_to,
                                             std::size_t room, LineWalk& w) {
    const int b = p[w.i];
    if (stops.stop[b] && b != CR && b != LF) return false;
    int before = -1;  // the byte written before b's own
    if (w.withheld) {
        if (b != LF) before = (CONVERSIONS & CR_TO_CRLF) ? LF : CR;
    } else if ((CONVERSIONS & CR_TO_CRLF) && w.prev_out == CR && b != LF) {
        before = LF;
    }
    const bool withhold = (CONVERSIONS & CRLF_TO_LF) && b == CR;
    const int after_before = before >= 0 ? before : w.prev_out;
    const bool lf_converted = (CONVERSIONS & LF_TO_CRLF) && b == LF && after_before != CR;
    if (lf_converted) before = CR;
    const std::size_t count = (before >= 0) + !withhold;
    if (room - w.o < count) return false;
    if (copy_to != nullptr) {
        if (before >= 0) copy_to[w.o] = static_cast<std::uint8_t>(before);
        if (!withhold) copy_to[w.o + (before >= 0)] = static_cast<std::uint8_t>(b);
    }
    SpanScan& in = w.scan.span;
    in.cr += b == CR;
    in.lf += b == LF;
    in.crlf += b == LF && w.i > 0 && p[w.i - 1] == CR;
    w.scan.out_crlf += (before == LF && w.prev_out == CR) || (b == LF && !withhold && (before >= 0 ? before : w.prev_out) == CR);
    w.scan.cr_converted += before == LF;
    w.scan.lf_converted += lf_converted;
    w.scan.cr_removed += w.withheld && (b == LF || (CONVERSIONS & CR_TO_CRLF));
    w.o += count;
    w.prev_out = withhold ? after_before : b;
    w.withheld = withhold;
    w.i += 1;
    return true;
}

// Whether the walk waits on the next byte: a CR that d withheld, or one that
// r holds, whose LF goes before the next byte written.
template <unsigned CONVERSIONS>
[[gnu::always_inline]] inline bool waits_on_next(const LineWalk& w) {
    return w.withheld || ((CONVERSIONS & CR_TO_CRLF) && w.prev_out == CR);
}

// With d, whether the CRs from p[w.i] and the byte after them, which settles
// the last, can be taken: that byte is in p[0..n) and needs no step of its
// own, and their steps write no more than the room holds. A span never ends
// on a withheld CR, so one whose next byte cannot be taken is left, with the
// bytes after it, to the steps.
template <unsigned CONVERSIONS>
[[gnu::always_inline]] inline bool withheld_crs_fit(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                                    std::size_t room, const LineWalk& w) {
    std::size_t j = w.i + 1;
    while (j < n && p[j] == CR) j += 1;
    if (j == n || (stops.stop[p[j]] && p[j] != LF)) return false;
    // The first CR writes the LF of a CR that r holds, each after it settles
    // the one before, and p[j] settles the last.
    const std::size_t held_lf = (CONVERSIONS & CR_TO_CRLF) && w.prev_out == CR;
    const std::size_t bytes = held_lf + (j - w.i - 1) + (p[j] == LF ? 1 : 2);
    return room - w.o >= bytes;
}

// At p[w.i], a stop of the span: its line ends and the byte each CR waits
// on, up to a byte that no CR waits on and that is no line end. False where
// the span ends.
template <unsigned CONVERSIONS>
[[gnu::always_inline]] inline bool walk_line_ends(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                                  std::uint8_t* copy_to, std::size_t room, LineWalk& w) {
    for (;;) {
        if ((CONVERSIONS & CRLF_TO_LF) && !w.withheld && p[w.i] == CR && !withheld_crs_fit<CONVERSIONS>(p, n, stops, room, w)) {
            return false;
        }
        if (!walk_byte<CONVERSIONS>(p, stops, copy_to, room, w)) return false;
        if (w.i == n) return false;
        if (!waits_on_next<CONVERSIONS>(w) && p[w.i] != CR && p[w.i] != LF) return true;
    }
}

// f(std::integral_constant<unsigned, SET>) for the conversion set in
// `conversions`, one a run can have: d never beside l.
template <typename F>
[[gnu::always_inline]] inline auto with_conversions(unsigned conversions, F f) {
    using C = unsigned;
    switch (conversions) {
        case LF_TO_CRLF: return f(std::integral_constant<C, LF_TO_CRLF>{});
        case CR_TO_CRLF: return f(std::integral_constant<C, CR_TO_CRLF>{});
        case LF_TO_CRLF | CR_TO_CRLF: return f(std::integral_constant<C, LF_TO_CRLF | CR_TO_CRLF>{});
        case CRLF_TO_LF | CR_TO_CRLF: return f(std::integral_constant<C, CRLF_TO_LF | CR_TO_CRLF>{});
        default: return f(std::integral_constant<C, CRLF_TO_LF>{});
    }
}

// The scalar twin of scan_lines, which also finishes what the vector kernel
// began: every byte from p[w.i] through walk_byte.
LineScan finish_scan_lines(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                           std::size_t room, unsigned conversions, LineWalk w);

}  // namespace vok
