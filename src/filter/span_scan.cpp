#include "filter/span_scan.hpp"

#include "filter/byte_step.hpp"
#include "filter/kanji.hpp"

namespace vok {

void build_span_stops(const bool (&stop)[256], SpanStops& stops) {
    stops = SpanStops{};
    stops.only = stops.only_high = -1;
    int count = 0, high_count = 0;
    for (int v = 0; v < 256; ++v) {
        stops.stop[v] = stop[v];
        if (!stop[v]) continue;
        stops.only = count++ == 0 ? v : -1;
        const int row = v >> 4, low = v & 15;
        stops.any = true;
        if (row < 8) {
            stops.low_rows[low] |= static_cast<std::uint8_t>(1u << row);
        } else {
            stops.above_7f = true;
            stops.only_high = high_count++ == 0 ? v : -1;
            stops.high_rows[low] |= static_cast<std::uint8_t>(1u << (row - 8));
        }
    }
    for (int row = 0; row < 16; ++row) {
        if (row < 8) stops.row_bit_low[row] = static_cast<std::uint8_t>(1u << row);
        if (row >= 8) stops.row_bit_high[row] = static_cast<std::uint8_t>(1u << (row - 8));
    }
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

constexpr SpanKernels scalar_set = {"scalar", 0, scalar_scan_bytes, scalar_scan_utf8, scan_pairs};

bool scalar_asked_for = false;

}  // namespace

SpanScan finish_scan_bytes(const std::uint8_t* p, std::size_t n, const SpanStops& stops, std::size_t from,
                           SpanScan so_far) {
    std::size_t i = from;
    for (; i < n && !stops.stop[p[i]]; ++i) count_plain(p, i, so_far);
    so_far.length = i;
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
