#include "filter/span_scan.hpp"

#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/escape_sequence.hpp"
#include "filter/kanji.hpp"
#include "filter/line_walk.hpp"

namespace vok {

namespace {

void build_tables(const bool (&in)[256], ByteTables& tables) {
    tables = ByteTables{};
    tables.only = tables.only_high = -1;
    int count = 0, high_count = 0;
    for (int v = 0; v < 256; ++v) {
        if (!in[v]) continue;
        tables.only = count++ == 0 ? v : -1;
        const int row = v >> 4, low = v & 15;
        tables.any = true;
        if (row < 8) {
            tables.low_rows[low] |= static_cast<std::uint8_t>(1u << row);
        } else {
            tables.above_7f = true;
            tables.only_high = high_count++ == 0 ? v : -1;
            tables.high_rows[low] |= static_cast<std::uint8_t>(1u << (row - 8));
        }
    }
    for (int row = 0; row < 16; ++row) {
        if (row < 8) tables.row_bit_low[row] = static_cast<std::uint8_t>(1u << row);
        if (row >= 8) tables.row_bit_high[row] = static_cast<std::uint8_t>(1u << (row - 8));
    }
}

// The rows of a set of byte values grouped by the columns they hold: each
// group a bit of PairClasses.
struct RowGroups {
    int count = 0;
    std::uint16_t columns[16] = {};
    int group_of_row[16] = {};  // -1 for a row with none of the set
};

RowGroups row_groups(const bool (&in)[256]) {
    RowGroups g;
    for (int row = 0; row < 16; ++row) {
        std::uint16_t columns = 0;
        for (int low = 0; low < 16; ++low) columns |= static_cast<std::uint16_t>(in[row * 16 + low] << low);
        g.group_of_row[row] = -1;
        if (columns == 0) continue;
        int group = 0;
        while (group < g.count && g.columns[group] != columns) group += 1;
        if (group == g.count) g.columns[g.count++] = columns;
        g.group_of_row[row] = group;
    }
    return g;
}

// Gives the groups of a set the class bits from `next_bit` on, in half h; returns those bits.
std::uint8_t add_class_bits(const RowGroups& g, int h, int& next_bit, PairClasses& c) {
    std::uint8_t bits = 0;
    for (int group = 0; group < g.count; ++group) {
        const auto bit = static_cast<std::uint8_t>(1u << next_bit++);
        bits |= bit;
        for (int low = 0; low < 16; ++low) {
            if (g.columns[group] >> low & 1) c.low[h][low] |= bit;
        }
        for (int row = 0; row < 16; ++row) {
            if (g.group_of_row[row] == group) c.high[h][row] |= bit;
        }
    }
    return bits;
}

void build_pair_classes(const bool (&first)[256], const bool (&second)[256], const bool (&stop)[256],
                        PairClasses& c) {
    c = PairClasses{};
    const RowGroups f = row_groups(first), s = row_groups(second), t = row_groups(stop);
    c.fits = f.count + s.count <= 8 && t.count <= 8;
    if (!c.fits) return;
    int pair_bit = 0, stop_bit = 0;
    c.first_bits = add_class_bits(f, 0, pair_bit, c);
    c.second_bits = add_class_bits(s, 0, pair_bit, c);
    (void)add_class_bits(t, 1, stop_bit, c);
}

}  // namespace

void build_span_stops(const bool (&stop)[256], SpanStops& stops) {
    stops = SpanStops{};
    build_tables(stop, stops);
    for (int v = 0; v < 256; ++v) stops.stop[v] = stop[v];
    const bool no_cut[256] = {};
    set_span_cuts(no_cut, stops);
}

void set_span_cuts(const bool (&cut)[256], SpanStops& stops) {
    build_tables(cut, stops.cuts);
    for (int v = 0; v < 256; ++v) stops.cut[v] = cut[v];
}

void set_span_sequences(SpanStops& stops) {
    bool looked_at[256];
    for (int v = 0; v < 256; ++v) looked_at[v] = stops.stop[v] || v == ESC;
    build_tables(looked_at, stops);
    stops.sequences = true;
}

void set_pair_parts(const std::uint8_t (&pair_part)[256], SpanStops& stops) {
    bool first[256], second[256];
    for (int v = 0; v < 256; ++v) {
        stops.pair_part[v] = static_cast<std::uint8_t>(pair_part[v] | (stops.stop[v] ? PAIR_STOP : 0) |
                                                       (v == CR || v == LF ? PAIR_LINE_END : 0));
        first[v] = (pair_part[v] & PAIR_FIRST) != 0;
        second[v] = (pair_part[v] & PAIR_SECOND) != 0;
    }
    build_tables(first, stops.pair_first);
    build_tables(second, stops.pair_second);
    build_pair_classes(first, second, stops.stop, stops.pair_classes);
}

namespace {

// Counts plain byte p[i], a CR, an LF or the pair an LF ends after a CR of the span.
[[gnu::always_inline]] inline void count_plain(const std::uint8_t* p, std::size_t i, SpanScan& s) {
    const std::uint8_t b = p[i];
    if (b == CR) s.cr += 1;
    if (b == LF) {
        s.lf += 1;
        if (i > 0 && p[i - 1] == CR) s.crlf += 1;
    }
}

// What the bytes from p[i], a byte 80-FF that begins a step, hold before n:
// the length of a whole well-formed sequence; 0 when a byte does not fit
// (p[i] is then in no sequence), or CUT_OFF when each fits but n comes first.
constexpr std::size_t CUT_OFF = ~std::size_t{0};
std::size_t sequence_at(const std::uint8_t* p, std::size_t n, std::size_t i) {
    const Utf8Lead& lead = utf8_leads.lead[p[i]];
    if (lead.length == 1) return 0;
    for (std::size_t k = 1; k < lead.length; ++k) {
        if (i + k == n) return CUT_OFF;
        if (!(k == 1 ? is_utf8_second(p[i + 1], lead) : is_utf8_continuation(p[i + k]))) return 0;
    }
    return lead.length;
}


}  // namespace

std::size_t whole_sequence_at(const std::uint8_t* p, std::size_t n, std::size_t i) {
    const std::size_t length = sequence_at(p, n, i);
    return length == CUT_OFF ? 0 : length;
}

namespace {

SpanScan scalar_scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t*) {
    return finish_scan_bytes(p, n, stops, 0, SpanScan{});
}

SpanScan scalar_scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t*) {
    return finish_scan_utf8(p, n, stops, 0, SpanScan{});
}

SpanScan scalar_scan_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                          Count* code_counts) {
    return finish_scan_cuts(p, n, stops, 0, SpanScan{}, copy_to, code_counts);
}

LineScan scalar_scan_lines(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                           std::size_t room, unsigned conversions, int prev_out) {
    return finish_scan_lines(p, n, stops, copy_to, room, conversions, begin_line_walk(prev_out));
}

SpanScan scalar_scan_utf8_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                               Count* code_counts) {
    return finish_scan_utf8_cuts(p, n, stops, 0, SpanScan{}, copy_to, code_counts);
}

// The twins count in every run: counting costs them little.
constexpr SpanKernels scalar_set = {0,
                                    scalar_scan_bytes,
                                    scalar_scan_utf8,
                                    scan_pairs,
                                    scalar_scan_cuts,
                                    scalar_scan_lines,
                                    scalar_scan_utf8_cuts,
                                    scalar_scan_bytes,
                                    scalar_scan_cuts};

}  // namespace

SpanScan finish_scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far) {
    std::size_t i = from;
    for (; i < n && !stops.stop[p[i]]; ++i) count_plain(p, i, so_far);
    so_far.length = i;
    return so_far;
}

SpanScan finish_scan_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                          SpanScan so_far, std::uint8_t* copy_to, Count* code_counts) {
    std::size_t i = from;
    while (i < n && !stops.stop[p[i]]) {
        const std::uint8_t b = p[i];
        if (stops.cut[b]) {
            code_counts[b] += 1;
            i += 1;
            continue;
        }
        if (b == ESC && stops.sequences) {
            const std::size_t end = sequence_end(p, n, i, [code_counts](std::uint8_t c) { code_counts[c] += 1; });
            if (end == 0) {
                for (std::size_t j = i; j < n; ++j) code_counts[p[j]] -= 1;  // open: the step takes it
                break;
            }
            i = end;
            continue;
        }
        count_plain(p, i, so_far);
        // No CR is cut: a CR kept last but not right before is parted by cuts.
        if (b == LF && so_far.last_kept == CR && p[i - 1] != CR) so_far.cut_crlf += 1;
        if (so_far.first_kept < 0) so_far.first_kept = b;
        so_far.last_kept = b;
        if (copy_to != nullptr) copy_to[so_far.kept] = b;
        so_far.kept += 1;
        i += 1;
    }
    so_far.length = i;
    if (copy_to != nullptr) so_far.copied = so_far.kept;
    return so_far;
}

namespace {

template <unsigned CONVERSIONS>
LineScan finish_lines_as(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                         std::size_t room, LineWalk w) {
    LineWalk before_withheld = w;
    while (w.i < n) {
        const std::uint8_t b = p[w.i];
        if (!stops.stop[b] && b != CR && b != LF && !waits_on_next<CONVERSIONS>(w) && w.o < room) {
            if (copy_to != nullptr) copy_to[w.o] = b;
            w.prev_out = b;
            w.i += 1;
            w.o += 1;
            continue;
        }
        if (!w.withheld && b == CR) before_withheld = w;
        if (!walk_byte<CONVERSIONS>(p, stops, copy_to, room, w)) break;
    }
    if (w.withheld) w = before_withheld;
    return end_line_walk(w, copy_to);
}

}  // namespace

LineScan finish_scan_lines(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t* copy_to,
                           std::size_t room, unsigned conversions, LineWalk w) {
    return with_conversions(conversions, [&](auto set) {
        return finish_lines_as<decltype(set)::value>(p, n, stops, copy_to, room, w);
    });
}

SpanScan finish_scan_utf8(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                          SpanScan so_far) {
    std::size_t i = from;
    while (i < n) {
        if (p[i] < 0x80) {
            if (stops.stop[p[i]]) break;
            count_plain(p, i, so_far);
            i += 1;
            continue;
        }
        // No multi-byte sequence holds a CR or an LF, so it counts as bytes alone.
        const std::size_t length = whole_sequence_at(p, n, i);
        if (length == 0) break;
        i += length;
    }
    so_far.length = i;
    return so_far;
}

SpanScan finish_scan_utf8_cuts(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                               SpanScan so_far, std::uint8_t* copy_to, Count* code_counts) {
    // In locals, which the compiler keeps in registers.
    std::size_t kept = so_far.kept;
    int last_kept = so_far.last_kept;
    std::size_t i = from;
    while (i < n) {
        const std::uint8_t b = p[i];
        std::size_t length = 1;
        if (b < 0x80) {
            if (stops.stop[b]) break;
        } else {
            length = sequence_at(p, n, i);
            if (length == CUT_OFF) break;
            if (length == 0) length = 1;  // in no sequence: a byte alone
        }
        if (length == 1 && stops.cut[b]) {
            code_counts[b] += 1;
            i += 1;
            continue;
        }
        if (b == CR || b == LF) {
            count_plain(p, i, so_far);
            // The CR kept last is not the byte before: cuts stand between.
            if (b == LF && i > 0 && last_kept == CR && p[i - 1] != CR) so_far.cut_crlf += 1;
        }
        if (kept == 0) so_far.first_kept = b;
        for (std::size_t k = 0; k < length; ++k) {
            if (copy_to != nullptr) copy_to[kept] = p[i + k];
            kept += 1;
        }
        last_kept = p[i + length - 1];
        i += length;
    }
    so_far.length = i;
    so_far.kept = kept;
    so_far.last_kept = last_kept;
    if (copy_to != nullptr) so_far.copied = kept;
    return so_far;
}

int utf8_first_kept(const std::uint8_t* p, std::size_t at, const SpanStops& stops) {
    for (std::size_t i = 0; i < at; ++i) {
        const std::uint8_t b = p[i];
        if (!stops.cut[b] || (b >= 0x80 && whole_sequence_at(p, at, i) != 0)) return b;
    }
    return -1;
}

// Each place it steps back to begins a step: a byte below 80 does, and so
// does a byte in no sequence. p[j - 1] is in a sequence when the nearest byte
// at or before it that is no continuation begins one that ends at p[j - 1].
int utf8_last_kept(const std::uint8_t* p, std::size_t at, const SpanStops& stops) {
    for (std::size_t j = at; j > 0; --j) {
        const std::uint8_t b = p[j - 1];
        if (!stops.cut[b]) return b;
        if (b < 0x80) continue;
        std::size_t lead = j - 1;
        while (lead > 0 && j - lead < 4 && is_utf8_continuation(p[lead])) lead -= 1;
        if (!is_utf8_continuation(p[lead]) && sequence_at(p, j, lead) == j - lead) return b;
    }
    return -1;
}

// The pairing runs from the left and is decided a byte at a time. Runs of
// pairs, most of a text in a two-byte encoding, take the inner loop.
SpanScan scan_pairs(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t*) {
    return finish_scan_pairs(p, n, stops, 0, SpanScan{});
}

SpanScan finish_scan_pairs(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far) {
    const std::uint8_t* const part = stops.pair_part;
    SpanScan& s = so_far;
    std::size_t i = from;
    while (i < n) {
        // No pair holds a CR or an LF: a pair counts as bytes alone.
        while (i + 1 < n && (part[p[i]] & PAIR_FIRST) && (part[p[i + 1]] & PAIR_SECOND)) i += 2;
        if (i == n) break;
        const std::uint8_t c = part[p[i]];
        // A byte that may begin a pair but has no partner in sight ends the span.
        if ((c & PAIR_STOP) || ((c & PAIR_FIRST) && i + 1 == n)) break;
        if (c & PAIR_LINE_END) count_plain(p, i, s);
        i += 1;
    }
    s.length = i;
    return s;
}

const SpanKernels& scalar_kernels() { return scalar_set; }

#ifdef VOK_SCALAR_KERNELS
const SpanKernels& vector_kernels() { return scalar_set; }
#endif

}  // namespace vok
