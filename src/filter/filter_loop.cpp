#include "filter/filter_loop.hpp"

#include <cstddef>
#include <cstring>

#include "filter/byte_step.hpp"
#include "filter/compiled_loops.hpp"
#include "filter/cut_tables.hpp"
#include "filter/kanji.hpp"
#include "filter/line_walk.hpp"
#include "filter/loop_step.hpp"
#include "filter/span_scan.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok {

namespace {

// The bytes that end a span in this run; set when the loop starts.
SpanStops span_stops;

constexpr StepFlags CONVERSIONS = LF_TO_CRLF | CR_TO_CRLF | CRLF_TO_LF;

// Whether the run's spans may make the conversions of l, r and d: in no kanji
// mode and without @, whose per-conversion lines need a step each.
constexpr bool lines_in_spans(KanjiMode mode, StepFlags flags) {
    return mode == KanjiMode::none && !(flags & REPORT) && (flags & CONVERSIONS);
}

// Whether the run's spans take the bytes that are only cut: in no kanji mode
// or UTF-8 text, and without @, whose per-cut lines need a step each. The
// loops, compiled without @, learn it from span_stops.cuts, empty unless they
// do.
constexpr bool cuts_in_spans(KanjiMode mode, StepFlags flags) {
    return (mode == KanjiMode::none || mode == KanjiMode::utf8) && !(flags & REPORT);
}

// Whether the run's spans take e's sequences that they show whole: where
// they take cuts, but in UTF-8 text, whose cut kernel knows no sequence.
constexpr bool sequences_in_spans(KanjiMode mode, StepFlags flags) {
    return mode == KanjiMode::none && cuts_in_spans(mode, flags);
}

// From the byte roles just assigned: a byte stops a span when its step acts
// on it (see acted_on). Where spans take cuts, a byte that is only cut (no CR
// or LF, no ESC that begins a sequence) is a cut of the span instead, and
// where they take sequences, an ESC that begins one is the kernel's, which
// cuts a sequence it sees whole. A byte that may begin a multi-byte character
// is the kernel's to judge: the pair kernel takes whole pairs, and in UTF-8
// text the bytes 80-FF follow the sequence rule, and one in no sequence that
// the table cuts is a cut.
void choose_span_stops(KanjiMode mode, StepFlags flags) {
    bool stop[256];
    bool cut[256];
    std::uint8_t pair_part[256];
    const ByteRole lead_roles = mode == KanjiMode::utf8 ? ROLE_LEAD | ROLE_COMMON_LEAD : 0;
    for (int v = 0; v < 256; ++v) {
        const ByteRole role = role_of(v);
        cut[v] = cuts_in_spans(mode, flags) && (role & ~lead_roles) == ROLE_CUT;
        stop[v] = acted_on(role, flags) && !cut[v];
        if (sequences_in_spans(mode, flags) && (role & ROLE_BEGINS_SEQUENCE)) stop[v] = false;
        if (mode == KanjiMode::utf8 && v >= 0x80) stop[v] = false;
        pair_part[v] = (mode_rule(mode).second != 0 && (role & ROLE_LEAD) ? PAIR_FIRST : 0) |
                       (role & ROLE_ENDS_PAIR ? PAIR_SECOND : 0);
    }
    build_span_stops(stop, span_stops);
    set_pair_parts(pair_part, span_stops);
    set_span_cuts(cut, span_stops);
    if (sequences_in_spans(mode, flags) && (role_of(ESC) & ROLE_BEGINS_SEQUENCE)) set_span_sequences(span_stops);
}

// How the run's spans are taken: plain, through scan_cuts where they take cut
// bytes or sequences, or converting their line ends where they may and the
// table cuts neither CR nor LF (a cut one needs its step). Chosen as the loop
// starts, from the run's flags, @ among them, which the loops are compiled
// without.
enum class SpanKind { plain, cuts, line_ends };
SpanKind span_kind = SpanKind::plain;

SpanKind choose_span_kind(KanjiMode mode, StepFlags flags) {
    if (span_stops.cuts.any || span_stops.sequences) return SpanKind::cuts;
    const bool line_end_cut = (role_of(CR) | role_of(LF)) & ROLE_CUT;
    return lines_in_spans(mode, flags) && !line_end_cut ? SpanKind::line_ends : SpanKind::plain;
}

// Whether a span's first byte is cut: with r, such bytes must take steps.
[[gnu::always_inline]] inline bool cut_first(int b) { return span_stops.cut[b] || (span_stops.sequences && b == ESC); }

// Counts a span's bytes on one side, after the byte `prev` before it there.
[[gnu::always_inline]] inline void count_span_side(LineTally& side, const SpanScan& span, int prev, int first) {
    const Count joined = prev == CR && first == LF;  // the span's first LF ends a pair with the CR before
    side.crlf += span.crlf + joined;
    side.cr += span.cr - span.crlf - joined;
    side.lf += span.lf - span.crlf - joined;
}

// The room a span at p[0] may fill in the output buffer, after the LF of a
// held CR, or 0 when the buffer is full. It stops there, so that the byte that
// finds the buffer full takes a step, which hands the buffer over as a byte
// of its own would.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline std::size_t span_room(const OutputBuffer& output, bool lf_first, std::size_t n) {
    if (!(FLAGS & WRITE)) return n;
    const std::size_t room = output.capacity - output.used;
    if (room <= std::size_t{lf_first}) return 0;
    return n > room - lf_first ? room - lf_first : n;
}

// The span at the input's next byte, counted and copied whole.
template <KanjiMode MODE, StepFlags FLAGS>
[[gnu::always_inline]] inline void take_span(InputBuffer& input, OutputBuffer& output, const SpanKernels& kernels,
                                             LoopCounters& k) {
    const std::uint8_t* p = input.data + input.pos;
    const bool lf_first = held_cr_needs_lf<FLAGS>(p[0], LastOutputByte::between_steps(k));
    const std::size_t n = span_room<FLAGS>(output, lf_first, input.end - input.pos);
    if (n == 0) return;
    std::uint8_t* const copy_to = (FLAGS & WRITE) ? output.data + output.used + lf_first : nullptr;
    const SpanKernel scan = MODE == KanjiMode::utf8   ? kernels.scan_utf8
                            : MODE == KanjiMode::none ? kernels.scan_bytes
                                                      : kernels.scan_pairs;
    const SpanScan span = scan(p, n, span_stops, copy_to);
    if (span.length == 0) return;
    if (lf_first) end_held_cr<FLAGS>(output, p[0], CR, k);
    count_span_side(k.in_tally, span, k.prev_in, p[0]);
    count_span_side(k.out_tally, span, LastOutputByte::between_steps(k), p[0]);
    k.in_tally.bytes += static_cast<Count>(span.length);  // and so the output's, made from it
    k.prev_in = p[span.length - 1];
    if (FLAGS & WRITE) {
        // After the LF of a held CR, where the kernel began its copy.
        if (span.copied < span.length) {
            std::memcpy(output.data + output.used + span.copied, p + span.copied, span.length - span.copied);
        }
        output.used += span.length;
    }
    input.pos += span.length;
}

// The output side of a span with cuts, after `prev_out`: its line ends are
// the input's, but an LF that cut bytes part from a CR before makes a pair
// there.
[[gnu::always_inline]] inline void count_kept_side(LineTally& side, const SpanScan& span, int prev_out) {
    const Count joined = prev_out == CR && span.first_kept == LF;
    const Count pairs = span.crlf + span.cut_crlf + joined;
    side.crlf += pairs;
    side.cr += span.cr - pairs;
    side.lf += span.lf - pairs;
}

// As take_span, where the span takes the bytes that are only cut: out of the
// copy, into the cut count and the code counts. With r, the LF of a held CR
// goes before the next byte kept, which cut bytes at the span's start would
// hide, so they take steps.
template <KanjiMode MODE, StepFlags FLAGS>
[[gnu::always_inline]] inline void take_cut_span(InputBuffer& input, OutputBuffer& output,
                                                 const SpanKernels& kernels, LoopCounters& k) {
    const std::uint8_t* p = input.data + input.pos;
    const int prev_out = LastOutputByte::between_steps(k);
    if ((FLAGS & CR_TO_CRLF) && prev_out == CR && cut_first(p[0])) return;
    const bool lf_first = held_cr_needs_lf<FLAGS>(p[0], prev_out);
    const std::size_t n = span_room<FLAGS>(output, lf_first, input.end - input.pos);
    if (n == 0) return;
    std::uint8_t* const copy_to = (FLAGS & WRITE) ? output.data + output.used + lf_first : nullptr;
    const CutSpanKernel scan = MODE == KanjiMode::utf8 ? kernels.scan_utf8_cuts : kernels.scan_cuts;
    const SpanScan span = scan(p, n, span_stops, copy_to, filter_state.code_counts);
    if (span.length == 0) return;
    if (lf_first) end_held_cr<FLAGS>(output, p[0], CR, k);
    const int out_before = LastOutputByte::between_steps(k);
    count_span_side(k.in_tally, span, k.prev_in, p[0]);
    count_kept_side(k.out_tally, span, out_before);
    k.in_tally.bytes += static_cast<Count>(span.length);
    k.cut_count += static_cast<Count>(span.length - span.kept);  // and so the output's count, made from both
    k.prev_in = p[span.length - 1];
    if (span.kept != span.length) LastOutputByte::left_at(k, span.kept != 0 ? span.last_kept : out_before);
    if (FLAGS & WRITE) output.used += span.kept;
    input.pos += span.length;
}

// As take_span, where the span converts its line ends, the LF that a held CR
// needs among them: the output side and the conversions are the kernel's
// count, the input side the span's.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void take_line_span(InputBuffer& input, OutputBuffer& output,
                                                  const SpanKernels& kernels, LoopCounters& k) {
    const std::uint8_t* p = input.data + input.pos;
    const std::size_t room = (FLAGS & WRITE) ? output.capacity - output.used : static_cast<std::size_t>(-1);
    std::uint8_t* const copy_to = (FLAGS & WRITE) ? output.data + output.used : nullptr;
    const LineScan s = kernels.scan_lines(p, input.end - input.pos, span_stops, copy_to, room, FLAGS & CONVERSIONS,
                                          LastOutputByte::between_steps(k));
    if (s.span.length == 0) return;
    count_span_side(k.in_tally, s.span, k.prev_in, p[0]);
    k.out_tally.crlf += s.out_crlf;
    k.out_tally.cr += s.out_cr - s.out_crlf;
    k.out_tally.lf += s.out_lf - s.out_crlf;
    k.cr_converted += s.cr_converted;
    k.lf_converted += s.lf_converted;
    k.cr_removed += s.cr_removed;
    k.in_tally.bytes += static_cast<Count>(s.span.length);  // and so the output's, made from it and the conversions
    k.prev_in = p[s.span.length - 1];
    if (FLAGS & WRITE) output.used += s.written;
    input.pos += s.span.length;
}

// Whether this run's spans are those of take_cut_span or take_line_span; the
// loop's flags rule out at compile time what they cannot have.
template <KanjiMode MODE, StepFlags FLAGS>
[[gnu::always_inline]] inline bool takes_cut_spans() {
    return cuts_in_spans(MODE, FLAGS) && span_kind == SpanKind::cuts;
}
template <KanjiMode MODE, StepFlags FLAGS>
[[gnu::always_inline]] inline bool takes_line_spans() {
    return lines_in_spans(MODE, FLAGS) && span_kind == SpanKind::line_ends;
}

// After a step, whether the next byte begins a span rather than a step.
template <KanjiMode MODE, StepFlags FLAGS>
[[gnu::always_inline]] inline bool begins_span(int c) {
    return !span_stops.stop[c] || (takes_line_spans<MODE, FLAGS>() && (c == CR || c == LF));
}

struct SpanEngine {
    // The loop for one kanji mode and option set: a span, then steps while
    // the next byte needs one, until the input ends. A sequence that a buffer
    // broke off goes on in the next; the byte after a withheld CR takes a step.
    template <KanjiMode MODE, StepFlags FLAGS>
    static void loop(InputBuffer& input, OutputBuffer& output, const SpanKernels& kernels) {
        LoopCounters k = load_counters();
        for (;;) {
            if (input.pos == input.end) {
                if (!refill(input)) break;
                if (!resume_sequence<FLAGS>(input, output, k)) continue;
            }
            if (!cr_withheld<FLAGS>(k)) {
                if (takes_cut_spans<MODE, FLAGS>()) {
                    take_cut_span<MODE, FLAGS>(input, output, kernels, k);
                } else if (takes_line_spans<MODE, FLAGS>()) {
                    take_line_span<FLAGS>(input, output, kernels, k);
                } else {
                    take_span<MODE, FLAGS>(input, output, kernels, k);
                }
            }
            while (input.pos < input.end) {
                take_step<MODE, FLAGS>(input, output, k);
                if (input.pos < input.end && begins_span<MODE, FLAGS>(input.data[input.pos])) break;
            }
        }
        end_input<FLAGS>(output, k);
        store_counters(k);
    }
};

}  // namespace

void run_filter_loop(InputBuffer& input, OutputBuffer& output, const SpanKernels& kernels) {
    const RunOptions& o = run_options;
    assign_byte_roles(*o.active_table, o.kanji_mode, o.cut_escapes);
    choose_span_stops(o.kanji_mode, step_flags_in_force());
    span_kind = choose_span_kind(o.kanji_mode, step_flags_in_force());
    SpanKernels in_force = kernels;
    if (o.line_ends_unshown) {
        in_force.scan_bytes = kernels.scan_bytes_uncounted;
        in_force.scan_cuts = kernels.scan_cuts_uncounted;
    }
    loop_in_force<SpanEngine>()(input, output, in_force);
    // An input that fails to read must not pass for one that ended.
    if (input.failed) fail("read error happened");
}

}  // namespace vok
