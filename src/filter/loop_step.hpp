// One step of a filtering loop: a byte through the byte step, or, with the
// bytes after it, a multi-byte character of the kanji mode in force through
// its pass. Every loop takes its bytes that need a step through take_step.
#pragma once

#include "filter/byte_io.hpp"
#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/escape_sequence.hpp"
#include "filter/kanji.hpp"
#include "shared/records.hpp"

namespace vok {

// Roles only the loop looks at, beside those of the byte step.
constexpr ByteRole ROLE_END = 0x08;   // EOF: the input has ended or failed
constexpr ByteRole ROLE_LEAD = 0x10;  // may begin a multi-byte character in the kanji mode in force
// Begins a three-byte UTF-8 sequence with any continuation byte second: the
// lead of most characters of the texts that need the UTF-8 mask, taken by a
// path that needs no look at utf8_leads.
constexpr ByteRole ROLE_COMMON_LEAD = 0x20;
constexpr ByteRole ROLE_ENDS_PAIR = 0x40;  // may end a pair of the two-byte mode in force
constexpr ByteRole ROLE_BEGINS_SEQUENCE = 0x80;  // ESC, with e

constexpr Utf8Lead common_lead = {3, 0x80, 0xBF - 0x80};

// What a character pass that read nothing beyond its character returns.
constexpr long NO_BYTE_AHEAD = -1;

// The role of each byte value in this run, at the value + 1 so that EOF (-1)
// has an entry of its own; assigned when a loop starts.
extern ByteRole byte_roles[257];

void assign_byte_roles(const CutTable& table, KanjiMode mode, bool cut_escapes);

[[gnu::always_inline]] inline ByteRole role_of(long c) { return (byte_roles + 1)[c]; }

// Whether a byte of the role does more in its step under the flags than a
// span's copy and count: the table cuts it, e begins a sequence at it, or a
// conversion acts on it. The span stops are made from it and the roles, so
// that no byte the step acts on passes in a span.
constexpr bool acted_on(ByteRole role, StepFlags flags) {
    return (role & (ROLE_CUT | ROLE_BEGINS_SEQUENCE)) || converted_by(flags, role);
}

// At a byte that may begin a pair: the byte after it decides. A pair passes
// whole; otherwise the lead goes through the byte step and the byte read
// ahead starts the next step. Returns that byte, to be given back, or
// NO_BYTE_AHEAD.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline long take_pair(InputBuffer& input, OutputBuffer& output, int lead, ByteRole role,
                                             LoopCounters& k) {
    const long c2 = next_byte(input);
    if (role_of(c2) & ROLE_ENDS_PAIR) {
        pass_whole<FLAGS>(output, k, lead, static_cast<int>(c2));
        return NO_BYTE_AHEAD;
    }
    filter_byte<FLAGS>(output, lead, role, k);
    return c2;
}

// At a byte that may begin a UTF-8 sequence: the bytes after it are read one
// at a time while each fits its place. A whole sequence passes; otherwise the
// bytes read so far go through the byte step in turn, and the byte that did
// not fit starts the next step. The bytes before it fitted as continuation
// bytes, which can begin no sequence, so taking them singly loses none.
// Returns the byte that did not fit, to be given back, or NO_BYTE_AHEAD.
template <StepFlags FLAGS, bool COMMON>
[[gnu::always_inline]] inline long take_utf8_sequence(InputBuffer& input, OutputBuffer& output, int lead, ByteRole role,
                                                      LoopCounters& k) {
    const Utf8Lead rule = COMMON ? common_lead : utf8_leads.lead[static_cast<unsigned char>(lead)];
    const long c2 = next_byte(input);
    if (!is_utf8_second(c2, rule)) {
        filter_byte<FLAGS>(output, lead, role, k);
        return c2;
    }
    const int b2 = static_cast<int>(c2);
    if (rule.length != 2) {
        const long c3 = next_byte(input);
        if (!is_utf8_continuation(c3)) {
            filter_byte<FLAGS>(output, lead, role, k);
            filter_byte<FLAGS>(output, b2, role_of(b2), k);
            return c3;
        }
        const int b3 = static_cast<int>(c3);
        if (__builtin_expect(rule.length == 3, 1)) {
            pass_whole<FLAGS>(output, k, lead, b2, b3);
            return NO_BYTE_AHEAD;
        }
        const long c4 = next_byte(input);
        if (!is_utf8_continuation(c4)) {
            filter_byte<FLAGS>(output, lead, role, k);
            filter_byte<FLAGS>(output, b2, role_of(b2), k);
            filter_byte<FLAGS>(output, b3, role_of(b3), k);
            return c4;
        }
        pass_whole<FLAGS>(output, k, lead, b2, b3, static_cast<int>(c4));
        return NO_BYTE_AHEAD;
    }
    pass_whole<FLAGS>(output, k, lead, b2);
    return NO_BYTE_AHEAD;
}

// With e, while an ESC's sequence goes on: the bytes in the buffer that
// belong to it are cut, whatever the table says of them, and no multi-byte
// character is looked for. It stops at the byte that completes the sequence,
// before one that breaks it, which takes a normal step, or at the end of the
// buffer, where the sequence stays open.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline void take_sequence_bytes(InputBuffer& input, OutputBuffer& output, LoopCounters& k) {
    while (input.pos < input.end) {
        const int c = input.data[input.pos];
        const EscapeMove move = escape_moves.move[k.escape_state][c];
        k.escape_state = move & STATE_BITS;
        if (!(move & BELONGS)) return;
        input.pos += 1;
        filter_byte<FLAGS>(output, c, ROLE_CUT, k);
        if (k.escape_state == NO_SEQUENCE) return;
    }
}

// Right after a refill: the rest of the sequence that the end of the last
// buffer left open, with e; only there can one be open between steps.
// Returns whether the buffer has bytes left for a span or a step.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline bool resume_sequence(InputBuffer& input, OutputBuffer& output, LoopCounters& k) {
    if (__builtin_expect(k.escape_state != NO_SEQUENCE, 0)) take_sequence_bytes<FLAGS>(input, output, k);
    return input.pos < input.end;
}

// With d, a withheld CR: the next byte written settles it, so it takes a step.
template <StepFlags FLAGS>
[[gnu::always_inline]] inline bool cr_withheld(const LoopCounters& k) {
    return (FLAGS & CRLF_TO_LF) && k.withheld_cr_at >= 0;
}

// One step from the input's next byte, which must be there: a byte, or a
// multi-byte character, or a lead that turns out to begin none. The byte read
// ahead to decide goes back to the input. With e, an ESC that takes a byte
// step of its own, and so is cut, begins a sequence, taken in the same step
// as far as the buffer holds it (see resume_sequence); no multi-byte
// character holds an ESC. Without e no byte has the role that begins one.
template <KanjiMode MODE, StepFlags FLAGS>
[[gnu::always_inline]] inline void take_step(InputBuffer& input, OutputBuffer& output, LoopCounters& k) {
    const long c1 = next_byte(input);
    const ByteRole role = role_of(c1);
    if constexpr (MODE == KanjiMode::utf8) {
        if (role & ROLE_COMMON_LEAD) {
            unread_byte(input, take_utf8_sequence<FLAGS, true>(input, output, static_cast<int>(c1), role, k));
            return;
        }
    }
    if (MODE != KanjiMode::none && (role & ROLE_LEAD)) {
        long next;
        if constexpr (MODE == KanjiMode::utf8) {
            next = take_utf8_sequence<FLAGS, false>(input, output, static_cast<int>(c1), role, k);
        } else {
            next = take_pair<FLAGS>(input, output, static_cast<int>(c1), role, k);
        }
        unread_byte(input, next);
        return;
    }
    filter_byte<FLAGS>(output, static_cast<int>(c1), role, k);
    if (__builtin_expect(role & ROLE_BEGINS_SEQUENCE, 0)) {
        k.escape_state = AFTER_ESC;
        take_sequence_bytes<FLAGS>(input, output, k);
    }
}

}  // namespace vok
