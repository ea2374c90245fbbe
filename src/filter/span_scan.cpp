#include "filter/span_scan.hpp"

#include "filter/byte_step.hpp"
#include "filter/cut_tables.hpp"
#include "filter/escape_sequence.hpp"
#include "filter/kanji.hpp"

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
    for (int v = 0; v < 256; ++v) {
        stops.pair_part[v] = static_cast<std::uint8_t>(pair_part[v] | (stops.stop[v] ? PAIR_STOP : 0) |
                                                       (v == CR || v == LF ? PAIR_LINE_END : 0));
    }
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

// The length of the well-formed sequence at p[i] if it ends before n, else 0.
std::size_t whole_sequence_at(const std::uint8_t* p, std::size_t n, std::size_t i) {
    const Utf8Lead& lead = utf8_leads.lead[p[i]];
    if (lead.length == 1 || i + lead.length > n || !is_utf8_second(p[i + 1], lead)) return 0;
    for (std::size_t k = 2; k < lead.length; ++k) {
        if (!is_utf8_continuation(p[i + k])) return 0;
    }
    return lead.length;
}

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

// The twins count in every run: counting costs them little.
constexpr SpanKernels scalar_set = {"scalar",         0,
                                    scalar_scan_bytes, scalar_scan_utf8,
                                    scan_pairs,        scalar_scan_cuts,
                                    scalar_scan_bytes, scalar_scan_cuts};

bool scalar_asked_for = false;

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

// The pairing runs from the left and is decided a byte at a time, which no
// vector compare can do, so both kernel sets take this one. Runs of pairs,
// most of a text in a two-byte encoding, take the inner loop.
SpanScan scan_pairs(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::uint8_t*) {
    const std::uint8_t* const part = stops.pair_part;
    SpanScan s;
    std::size_t i = 0;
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

const SpanKernels* const* runnable_vector_kernels() {
    static const SpanKernels* const none[] = {nullptr};
    return none;
}

const SpanKernels* const* compiled_vector_kernels() { return runnable_vector_kernels(); }
#endif

const SpanKernels& kernels_in_force() { return scalar_asked_for ? scalar_set : vector_kernels(); }

void use_scalar_kernels(bool scalar) { scalar_asked_for = scalar; }

}  // namespace vok
