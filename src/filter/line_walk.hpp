// The line-end conversions of l, r and d inside a span, each byte of it taken
// as keep_byte takes it, so that the span writes the bytes and moves the
// counters the steps of its bytes would. Both kernel sets walk their CRs and
// LFs with it; the scalar one walks every byte with it.
#pragma once

#include <cstddef>
#include <cstdint>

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
    s.span.length = w.i;
    s.written = w.o;
    if (copy_to != nullptr) s.span.copied = w.i;
    return s;
}

// The step of p[w.i], a byte that the span keeps, as keep_byte takes it: the
// CR that d withheld settled, the LF a CR that r holds needs, a CR withheld or
// the byte written with the CR that l puts before an LF. False, with w as it
// was, when the byte needs a step of its own or its bytes do not fit in room.
[[gnu::always_inline]] inline bool walk_byte(const std::uint8_t* p, const SpanStops& stops, unsigned conversions,
                                             std::uint8_t* copy_to, std::size_t room, LineWalk& w) {
    const std::uint8_t b = p[w.i];
    if (stops.stop[b] && b != CR && b != LF) return false;
    std::uint8_t bytes[3];
    std::size_t count = 0;
    int prev_out = w.prev_out;
    Count cr = 0, lf = 0, crlf = 0;
    const auto put = [&](int c) {
        bytes[count++] = static_cast<std::uint8_t>(c);
        cr += c == CR;
        lf += c == LF;
        crlf += c == LF && prev_out == CR;
        prev_out = c;
    };
    Count cr_converted = 0, lf_converted = 0, cr_removed = 0;
    if (w.withheld) {
        if (b == LF) {
            cr_removed = 1;
        } else if (conversions & CR_TO_CRLF) {
            cr_removed = 1;
            cr_converted = 1;
            put(LF);
        } else {
            put(CR);
        }
    }
    if ((conversions & CR_TO_CRLF) && prev_out == CR && b != LF) {
        cr_converted += 1;
        put(LF);
    }
    const bool withhold = (conversions & CRLF_TO_LF) && b == CR;
    if (!withhold) {
        if ((conversions & LF_TO_CRLF) && b == LF && prev_out != CR) {
            lf_converted = 1;
            put(CR);
        }
        put(b);
    }
    if (room - w.o < count) return false;
    if (copy_to != nullptr) {
        for (std::size_t j = 0; j < count; ++j) copy_to[w.o + j] = bytes[j];
    }
    SpanScan& in = w.scan.span;
    in.cr += b == CR;
    in.lf += b == LF;
    in.crlf += b == LF && w.i > 0 && p[w.i - 1] == CR;
    w.scan.out_cr += cr;
    w.scan.out_lf += lf;
    w.scan.out_crlf += crlf;
    w.scan.cr_converted += cr_converted;
    w.scan.lf_converted += lf_converted;
    w.scan.cr_removed += cr_removed;
    w.o += count;
    w.prev_out = prev_out;
    w.withheld = withhold;
    w.i += 1;
    return true;
}

// Whether the walk waits on the next byte: a CR that d withheld, or one that
// r holds, whose LF goes before the next byte written.
inline bool waits_on_next(const LineWalk& w, unsigned conversions) {
    return w.withheld || ((conversions & CR_TO_CRLF) && w.prev_out == CR);
}

// At p[w.i], a stop of the span: its line ends and the byte each CR waits
// on, up to a byte that no CR waits on and that is no line end. False where
// the span ends; a span never ends on a withheld CR, so a CR whose next byte
// cannot be taken is left with the bytes after it for the steps.
[[gnu::always_inline]] inline bool walk_line_ends(const std::uint8_t* p, std::size_t n, const SpanStops& stops,
                                                  unsigned conversions, std::uint8_t* copy_to, std::size_t room,
                                                  LineWalk& w) {
    LineWalk before_withheld = w;
    for (;;) {
        if (!w.withheld && p[w.i] == CR) before_withheld = w;
        if (!walk_byte(p, stops, conversions, copy_to, room, w)) break;
        if (w.i == n) break;
        if (!waits_on_next(w, conversions) && p[w.i] != CR && p[w.i] != LF) return true;
    }
    if (w.withheld) w = before_withheld;
    return false;
}

// The scalar twin of scan_lines, which also finishes what the vector kernel
// began: every byte from p[w.i] through walk_byte.
LineScan finish_scan_lines(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                           std::size_t room, unsigned conversions, LineWalk w);

}  // namespace vok
