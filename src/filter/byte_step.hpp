// The byte step: one input byte cut or kept by the table in force, with every
// counter it moves, the line-end conversions and the per-action lines. It is
// a template on the options that shape the per-byte path, so that path tests
// none of them; @, whose lines make a cut or a conversion slow anyway, is
// tested where a line may be due.
#pragma once

#include <cstdint>

#include "filter/byte_io.hpp"
#include "filter/escape_sequence.hpp"
#include "shared/records.hpp"

namespace vok {

constexpr int CR = 0x0D;
constexpr int LF = 0x0A;

// What the step must do with a byte in this run, beyond keeping it; a byte
// with no role bit (most bytes of a text) is kept and touches no line-end count.
using ByteRole = std::uint8_t;
constexpr ByteRole ROLE_CUT = 0x01;  // its entry in the table in force is 1
constexpr ByteRole ROLE_CR = 0x02;
constexpr ByteRole ROLE_LF = 0x04;

// The options of a run that choose its loop; the step is compiled for each
// set of them but REPORT, which it tests as it runs (see reports_actions).
using StepFlags = unsigned;
constexpr StepFlags WRITE = 0x1;       // output_enabled
constexpr StepFlags REPORT = 0x2;      // report_actions: never in the flags a step is compiled for
constexpr StepFlags LF_TO_CRLF = 0x4;  // convert_lf
constexpr StepFlags CR_TO_CRLF = 0x8;  // convert_cr
constexpr StepFlags CRLF_TO_LF = 0x10;  // convert_crlf, which leaves LF_TO_CRLF unset
constexpr StepFlags STEP_FLAG_SETS = 32;

// The set a run can have for `flags`: with d, l has no effect, so the sets
// with both share one loop.
constexpr StepFlags flags_in_use(StepFlags flags) { return (flags & CRLF_TO_LF) ? flags & ~LF_TO_CRLF : flags; }

// The flags of the options in force.
StepFlags step_flags_in_force();

// The flags of `flags` that a step is compiled for.
constexpr StepFlags compiled_flags(StepFlags flags) { return flags_in_use(flags) & ~REPORT; }

// The scalar counters of filter_state, held in locals while the loop runs and
// stored back when it ends or a write is refused. code_counts, rarely touched,
// stays in filter_state.
struct LoopCounters {
    LineTally in_tally;
    LineTally out_tally;  // but bytes: see OutputByteCount
    Count cut_count;
    Count cr_converted;
    Count lf_converted;
    Count cr_removed;
    int prev_in;
    int out_last_apart;  // with out_apart_at: see LastOutputByte
    Count out_apart_at;
    Count held_cr_at;      // the input offset of the CR that r holds: see end_held_cr
    Count withheld_cr_at;  // with d, of the CR kept but not yet written, or -1: see count_settled_cr
    EscapeState escape_state;  // with e: how far the sequence being cut has gone, see take_step
    // With @: a line for each cut and conversion. Held among the loop's
    // locals, where a step tests it in fewer instructions than in run_options.
    bool report_actions;
};

[[gnu::always_inline]] inline bool reports_actions(const LoopCounters& k) {
    return __builtin_expect(k.report_actions, 0);
}

// The output byte count, made rather than counted, so that a kept byte costs
// no add of its own: every input byte that is not cut is one output byte,
// every conversion adds one, and every CR that d keeps off the output, or
// withholds until the byte after it shows whether it is written, takes one
// away. A step counts its input byte, its cut and its conversions before it
// writes, and a multi-byte character counts after its writes, so at every
// write and at the end the count made is the count of the output side. While the loop runs, out_tally.bytes holds only the count it
// resumed from; OutputByteCount is the only code that knows.
struct OutputByteCount {
    static Count explained(const LoopCounters& k) {
        return k.in_tally.bytes - k.cut_count + k.cr_converted + k.lf_converted - k.cr_removed -
               (k.withheld_cr_at >= 0);
    }
    static Count resumed_from(Count stored, const LoopCounters& k) { return stored - explained(k); }
    static Count made(const LoopCounters& k) { return k.out_tally.bytes + explained(k); }
};

// The last byte on the output side, held so that a kept byte costs no store
// of its own: it is prev_in, the last byte on the input side, unless the step
// that brought the input count to out_apart_at left the output side ending in
// out_last_apart instead. Only a cut byte and a CR that d withholds, which
// leave the output as it was, and what r and d put there between steps do.
// LastOutputByte is the only code that knows.
struct LastOutputByte {
    // Before the step of the input byte at `offset`, with `prev_in` the input byte before it.
    static int before_step(const LoopCounters& k, Count offset, int prev_in) {
        return offset == k.out_apart_at ? k.out_last_apart : prev_in;
    }
    // The step that just ended left the output side ending in `byte`.
    static void left_at(LoopCounters& k, int byte) {
        k.out_last_apart = byte;
        k.out_apart_at = k.in_tally.bytes;
    }
    static int between_steps(const LoopCounters& k) { return before_step(k, k.in_tally.bytes, k.prev_in); }
};

[[gnu::always_inline]] inline LoopCounters load_counters() {
    const FilterState& s = filter_state;
    LoopCounters k{s.in_tally, s.out_tally, s.cut_count, s.cr_converted, s.lf_converted, s.cr_removed,
                   s.prev_in, 0, -1, -1, -1, NO_SEQUENCE, run_options.report_actions};
    k.out_tally.bytes = OutputByteCount::resumed_from(s.out_tally.bytes, k);
    if (s.prev_out != s.prev_in) LastOutputByte::left_at(k, s.prev_out);
    return k;
}

[[gnu::always_inline]] inline void store_counters(const LoopCounters& k) {
    FilterState& s = filter_state;
    s.in_tally = k.in_tally;
    s.out_tally = k.out_tally;
    s.out_tally.bytes = OutputByteCount::made(k);
    s.cut_count = k.cut_count;
    s.cr_converted = k.cr_converted;
    s.lf_converted = k.lf_converted;
    s.cr_removed = k.cr_removed;
    s.prev_in = static_cast<std::uint16_t>(k.prev_in);
    s.prev_out = static_cast<std::uint16_t>(LastOutputByte::between_steps(k));
}

// The per-action line of byte c, just cut: the cut count so far, the line
// (the LFs before the byte plus one, as line-numbering tools count) and the
// 0-based input offset.
[[gnu::cold]] void report_cut(int c, Count cut_count, Count line, Count offset);

// The per-action line of an LF or CR at the input offset that a conversion
// has just made into CR/LF.
constexpr const char* LF_CONVERSION = ": convert LF to CR/LF";
constexpr const char* CR_CONVERSION = ": convert CR to CR/LF";
constexpr const char* CRLF_CONVERSION = ": convert CR/LF to LF";
[[gnu::cold]] void report_conversion(int c, Count offset, const char* what);

// Stores the counters and ends the run with "write error happend". Taken by
// value so that the loop's counters can stay in registers.
[[noreturn]] void fail_write(LoopCounters k);

// Puts one byte into the output buffer, handing the buffer over first when
// it is full; a refused write ends the run with the counters as they stand.
[[gnu::always_inline]] inline void write_byte(OutputBuffer& out, int c, const LoopCounters& k) {
    if (__builtin_expect(out.used == out.capacity, 0) && !hand_over(out)) fail_write(k);
    out.data[out.used++] = static_cast<std::uint8_t>(c);
}

// Counts byte c on one side after the byte `prev` before it: a CR or an LF,
// or, for an LF right after a CR, the pair that the two complete.
[[gnu::always_inline]] inline void count_line_end(LineTally& tally, int prev, int c) {
    if (c == CR) tally.cr += 1;
    if (c == LF) {
        if (prev == CR) {
            tally.crlf += 1;
            tally.cr -= 1;
        } else {
            tally.lf += 1;
        }
    }
}

// Counts a kept CR or LF on the output side after `prev_out`, the byte that
// ends the output side. With l, an LF that no CR ends the output before gets
// a CR of its own: one pair more. A CR stays lone until the next byte written
// says otherwise, with r too (see end_held_cr).
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void count_kept_line_end(int c, int prev_out, LoopCounters& k) {
    if ((FLAGS & LF_TO_CRLF) && c == LF && prev_out != CR) {
        k.out_tally.crlf += 1;
        k.lf_converted += 1;
    } else {
        count_line_end(k.out_tally, prev_out, c);
    }
}

// With r, a CR that ends the output side is held: the next byte written
// decides whether it needs the LF that r adds, so that a CR/LF pair, even one
// with cut bytes between, is never doubled. `next` is that byte, or -1 at the
// end of the input.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline bool held_cr_needs_lf(int next, int prev_out) {
    return (FLAGS & CR_TO_CRLF) && prev_out == CR && next != LF;
}

inline void count_added_lf(LoopCounters& k) {
    k.out_tally.crlf += 1;
    k.out_tally.cr -= 1;
    k.cr_converted += 1;
}

template <StepFlags FLAGS>
[[gnu::always_inline]] inline void write_added_lf(OutputBuffer& output, LoopCounters& k) {
    if (FLAGS & WRITE) write_byte(output, LF, k);
    if (reports_actions(k)) report_conversion(CR, k.held_cr_at, CR_CONVERSION);
}

// Between steps, before `next`: the LF a held CR needs, counted, written and
// reported. Until the next step the output side ends in it.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void end_held_cr(OutputBuffer& output, int next, int prev_out, LoopCounters& k) {
    if (!held_cr_needs_lf<FLAGS>(next, prev_out)) return;
    count_added_lf(k);
    LastOutputByte::left_at(k, LF);
    write_added_lf<FLAGS>(output, k);
}

// What settling a CR that d withheld leaves to write, once counted.
enum class CrSettling : std::uint8_t { none, write_cr, drop_cr, write_lf_instead };
struct SettledCr {
    CrSettling action;
    Count at;  // the CR's input offset
};

// With d, a kept CR is withheld: neither counted on the output side nor
// written until the next byte written there, `next` (-1 at the end of the
// input), shows whether an LF follows it. With r one always follows: the LF r
// adds, or `next`. The CR before an LF is dropped; any other is written.
// Counts what settling puts on the output side after `prev_out`, which it
// moves on to the byte that side then ends in.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline SettledCr count_settled_cr(int next, int& prev_out, LoopCounters& k) {
    if (!(FLAGS & CRLF_TO_LF) || k.withheld_cr_at < 0) return {CrSettling::none, -1};
    const SettledCr settled = {(FLAGS & CR_TO_CRLF) && next != LF ? CrSettling::write_lf_instead
                               : next == LF                       ? CrSettling::drop_cr
                                                                  : CrSettling::write_cr,
                               k.withheld_cr_at};
    k.withheld_cr_at = -1;
    if (settled.action == CrSettling::write_cr) {
        count_line_end(k.out_tally, prev_out, CR);
        prev_out = CR;
        return settled;
    }
    k.cr_removed += 1;
    if (settled.action == CrSettling::write_lf_instead) {
        k.cr_converted += 1;
        count_line_end(k.out_tally, prev_out, LF);
        prev_out = LF;
    }
    return settled;
}

// Writes and reports what count_settled_cr counted.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void write_settled_cr(OutputBuffer& output, SettledCr settled, const LoopCounters& k) {
    if (settled.action == CrSettling::none) return;
    if (settled.action == CrSettling::write_cr) {
        if (FLAGS & WRITE) write_byte(output, CR, k);
        return;
    }
    if (settled.action == CrSettling::write_lf_instead) {
        if (FLAGS & WRITE) write_byte(output, LF, k);
        if (reports_actions(k)) report_conversion(CR, settled.at, CR_CONVERSION);
    }
    if (reports_actions(k)) report_conversion(CR, settled.at, CRLF_CONVERSION);
}

// Between steps, before `next`: the CR that d withheld, settled. Until the
// next step the output side ends in what settling left there.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void settle_withheld_cr(OutputBuffer& output, int next, LoopCounters& k) {
    if (!(FLAGS & CRLF_TO_LF) || k.withheld_cr_at < 0) return;
    int prev_out = LastOutputByte::between_steps(k);
    const SettledCr settled = count_settled_cr<FLAGS>(next, prev_out, k);
    LastOutputByte::left_at(k, prev_out);
    write_settled_cr<FLAGS>(output, settled, k);
}

// The line of the byte at the input side's end, just counted: the LFs before it, plus one.
inline Count line_of_last_byte(const LineTally& in, int c) { return in.lf + in.crlf - (c == LF ? 1 : 0) + 1; }

// Byte c at `offset`, just counted on the input side, cut.
[[gnu::always_inline]] inline void cut_byte(int c, Count offset, int prev_out, LoopCounters& k) {
    k.cut_count += 1;
    filter_state.code_counts[c] += 1;
    LastOutputByte::left_at(k, prev_out);
    if (reports_actions(k)) report_cut(c, k.cut_count, line_of_last_byte(k.in_tally, c), offset);
}

// Whether a conversion of the flags acts on a kept byte of the role: l on an
// LF, r on a CR, which it holds, and d on a CR, which it withholds.
constexpr bool converted_by(StepFlags flags, ByteRole role) {
    return ((flags & LF_TO_CRLF) && (role & ROLE_LF)) || ((flags & (CR_TO_CRLF | CRLF_TO_LF)) && (role & ROLE_CR));
}

// Counts, then writes a kept byte, after the CR that d withheld, settled, and
// the LF a held CR needs, and with the CR an LF conversion puts before it. The
// added LF comes before c, so c, never an LF then, counts after a CR or an LF
// alike. With d a CR is withheld instead; the output side is known to end
// where it did before anything is written, so a refused write stores it.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void keep_byte(OutputBuffer& output, int c, ByteRole role, Count offset, int prev_out,
                                             LoopCounters& k) {
    const SettledCr settled = count_settled_cr<FLAGS>(c, prev_out, k);
    const bool add_lf = held_cr_needs_lf<FLAGS>(c, prev_out);
    if (add_lf) count_added_lf(k);
    const bool withhold = (FLAGS & CRLF_TO_LF) && (role & ROLE_CR);
    if (withhold) {
        k.withheld_cr_at = offset;
        LastOutputByte::left_at(k, add_lf ? LF : prev_out);
    } else if (role & (ROLE_CR | ROLE_LF)) {
        count_kept_line_end<FLAGS>(c, prev_out, k);
    }
    write_settled_cr<FLAGS>(output, settled, k);
    if (add_lf) write_added_lf<FLAGS>(output, k);
    if (withhold) return;
    if ((FLAGS & LF_TO_CRLF) && (role & ROLE_LF) && prev_out != CR) {
        if (FLAGS & WRITE) write_byte(output, CR, k);
        if (reports_actions(k)) report_conversion(c, offset, LF_CONVERSION);
    }
    if (FLAGS & WRITE) write_byte(output, c, k);
    if ((FLAGS & CR_TO_CRLF) && (role & ROLE_CR)) k.held_cr_at = offset;
}

// Counts byte c on the input side, then cuts or keeps it by its role.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void filter_byte(OutputBuffer& output, int c, ByteRole role, LoopCounters& k) {
    static_assert(FLAGS == compiled_flags(FLAGS), "a step is compiled for the flags of compiled_flags alone");
    const Count offset = k.in_tally.bytes;
    const int prev_in = k.prev_in;
    if (role & (ROLE_CR | ROLE_LF)) count_line_end(k.in_tally, prev_in, c);
    k.prev_in = c;
    k.in_tally.bytes = offset + 1;
    const int prev_out = LastOutputByte::before_step(k, offset, prev_in);
    if (role & ROLE_CUT) {
        cut_byte(c, offset, prev_out, k);
    } else {
        keep_byte<FLAGS>(output, c, role, offset, prev_out, k);
    }
}

// At the end of the input: the CR that d withheld, settled, and the LF that a
// CR held by r still needs.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void end_input(OutputBuffer& output, LoopCounters& k) {
    settle_withheld_cr<FLAGS>(output, -1, k);
    end_held_cr<FLAGS>(output, -1, LastOutputByte::between_steps(k), k);
}

}  // namespace vok
