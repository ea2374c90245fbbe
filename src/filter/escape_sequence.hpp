// The ECMA-48 escape sequences that e cuts whole: where each byte after an
// ESC leaves the sequence it began, as terminals parse them. The 8-bit forms
// of the introducers (9B for ESC [, 9D for ESC ], ...) begin nothing: in
// UTF-8 these bytes are continuation bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vok {

// How far the bytes so far have gone into a sequence.
using EscapeState = std::uint8_t;
constexpr EscapeState NO_SEQUENCE = 0;
constexpr EscapeState AFTER_ESC = 1;
constexpr EscapeState CSI_PARAMETERS = 2;     // ESC [ and parameter bytes 30-3F
constexpr EscapeState CSI_INTERMEDIATES = 3;  // then intermediate bytes 20-2F
constexpr EscapeState ESC_INTERMEDIATES = 4;  // ESC and intermediate bytes 20-2F
constexpr EscapeState CONTROL_STRING = 5;     // ESC ] P X ^ or _ and the string so far
constexpr int ESCAPE_STATES = 6;

// A move: the state after the byte, with BELONGS set when the byte is part
// of the sequence. A byte that completes a sequence belongs and leaves
// NO_SEQUENCE; one that breaks it does not belong, and takes the normal step.
using EscapeMove = std::uint8_t;
constexpr EscapeMove BELONGS = 0x80;
constexpr EscapeMove STATE_BITS = 0x7F;

struct EscapeMoves {
    EscapeMove move[ESCAPE_STATES][256];
};

namespace escape_grammar {

struct MoveRange {
    EscapeState from;
    int first;
    int last;
    EscapeMove move;
};

constexpr EscapeMove into(EscapeState state) { return BELONGS | state; }
constexpr EscapeMove completes = BELONGS | NO_SEQUENCE;
constexpr EscapeMove breaks = NO_SEQUENCE;

// Later rows take precedence over earlier ones. In a control string an ESC
// breaks the string and begins the next sequence: ESC \, the terminator,
// is then a whole sequence of its own, so each of its bytes is cut as well,
// and any other ESC sequence there is cut by its own rule. CAN and SUB
// cancel any sequence, a string too; NUL and DEL are fill that a terminal
// skips inside a sequence that is not a string.
constexpr MoveRange rows[] = {
    {AFTER_ESC, 0x20, 0x2F, into(ESC_INTERMEDIATES)},
    {AFTER_ESC, 0x30, 0x7E, completes},
    {AFTER_ESC, '[', '[', into(CSI_PARAMETERS)},
    {AFTER_ESC, ']', ']', into(CONTROL_STRING)},
    {AFTER_ESC, 'P', 'P', into(CONTROL_STRING)},
    {AFTER_ESC, 'X', 'X', into(CONTROL_STRING)},
    {AFTER_ESC, '^', '^', into(CONTROL_STRING)},
    {AFTER_ESC, '_', '_', into(CONTROL_STRING)},
    {CSI_PARAMETERS, 0x30, 0x3F, into(CSI_PARAMETERS)},
    {CSI_PARAMETERS, 0x20, 0x2F, into(CSI_INTERMEDIATES)},
    {CSI_PARAMETERS, 0x40, 0x7E, completes},
    {CSI_INTERMEDIATES, 0x20, 0x2F, into(CSI_INTERMEDIATES)},
    {CSI_INTERMEDIATES, 0x40, 0x7E, completes},
    {ESC_INTERMEDIATES, 0x20, 0x2F, into(ESC_INTERMEDIATES)},
    {ESC_INTERMEDIATES, 0x30, 0x7E, completes},
    {CONTROL_STRING, 0x00, 0xFF, into(CONTROL_STRING)},
    {CONTROL_STRING, 0x07, 0x07, completes},
    {CONTROL_STRING, 0x0A, 0x0A, breaks},
    {CONTROL_STRING, 0x0D, 0x0D, breaks},
    {CONTROL_STRING, 0x1B, 0x1B, breaks},
    {CONTROL_STRING, 0x18, 0x18, breaks},
    {CONTROL_STRING, 0x1A, 0x1A, breaks},
    {AFTER_ESC, 0x00, 0x00, into(AFTER_ESC)},
    {AFTER_ESC, 0x7F, 0x7F, into(AFTER_ESC)},
    {CSI_PARAMETERS, 0x00, 0x00, into(CSI_PARAMETERS)},
    {CSI_PARAMETERS, 0x7F, 0x7F, into(CSI_PARAMETERS)},
    {CSI_INTERMEDIATES, 0x00, 0x00, into(CSI_INTERMEDIATES)},
    {CSI_INTERMEDIATES, 0x7F, 0x7F, into(CSI_INTERMEDIATES)},
    {ESC_INTERMEDIATES, 0x00, 0x00, into(ESC_INTERMEDIATES)},
    {ESC_INTERMEDIATES, 0x7F, 0x7F, into(ESC_INTERMEDIATES)},
};

constexpr EscapeMoves build() {
    EscapeMoves moves{};
    for (const MoveRange& row : rows) {
        for (int v = row.first; v <= row.last; ++v) moves.move[row.from][v] = row.move;
    }
    return moves;
}

}  // namespace escape_grammar

inline constexpr EscapeMoves escape_moves = escape_grammar::build();

// Where the sequence of the ESC at p[at] ends, when p[0..n) shows its end:
// past the byte that completes it, or at the byte that breaks it; 0 when it
// is still open at n. For a span kernel, which cuts a whole sequence inside
// its block and leaves an open one to the step; `belongs` is called with each
// byte of it from the ESC on, also of one found open.
template <typename Belongs>
[[gnu::always_inline]] inline std::size_t sequence_end(const std::uint8_t* p, std::size_t n, std::size_t at,
                                                       Belongs belongs) {
    belongs(p[at]);
    EscapeState state = AFTER_ESC;
    std::size_t i = at + 1;
    while (i < n) {
        const EscapeMove move = escape_moves.move[state][p[i]];
        // Only a byte that ends the sequence moves to BELONGS or below.
        if (move <= BELONGS) {
            if (move != BELONGS) return i;
            belongs(p[i]);
            return i + 1;
        }
        belongs(p[i]);
        state = move & STATE_BITS;
        // The bytes that keep the state (parameters, a string's text): a loop
        // whose rounds wait on no state.
        const EscapeMove* const row = escape_moves.move[state];
        for (i += 1; i < n && row[p[i]] == move; ++i) belongs(p[i]);
    }
    return 0;
}

}  // namespace vok
