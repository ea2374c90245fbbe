// Fuzzes the filtering loop: options, input bytes and stream faults from the
// fuzz data go through the real loop on fake streams, and everything it leaves
// (output, every counter, the per-action lines, the status) is checked against
// the reference filter the unit tests use.
//
// Data layout: [flags] [table, fault place] [repeat] [code count] [kanji mode, e, d] [codes...] [input...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/driver.hpp"
#include "filter/byte_step.hpp"
#include "filter_kit.hpp"

namespace {

using namespace vok_test;

constexpr std::size_t max_input = 1 << 16;
constexpr int max_codes = 8;

void check(bool ok, const char* what, const std::string& detail = "") {
    if (ok) return;
    std::fprintf(stderr, "filter invariant broken: %s\n%s", what, detail.c_str());
    std::abort();
}

// The run drawn from the fuzz data.
struct Draw {
    FilterSetup setup;
    StreamFaults faults;
    std::string input;
};

bool take_draw(const std::uint8_t* data, std::size_t size, Draw& d) {
    if (size < 5) return false;
    FilterSetup& s = d.setup;
    const std::uint8_t flags = data[0];
    s.report_actions = (flags & 0x01) != 0;
    s.convert_lf = (flags & 0x02) != 0;
    s.convert_cr = (flags & 0x04) != 0;
    s.output_enabled = (flags & 0x08) == 0;  // on for a zero flag byte: the output is what gets checked
    s.escape_in_mask = (flags & 0x10) != 0;
    s.table = static_cast<TableChoice>(data[1] & 0x03);
    s.mode = vok::mode_rules[(data[4] & 0x3F) % vok::KANJI_MODES].mode;
    s.cut_escapes = (data[4] & 0x40) != 0;
    s.convert_crlf = (data[4] & 0x80) != 0;
    const std::size_t repeat = 1 + (data[2] & 0x3F);  // long inputs from short data
    const std::size_t codes = data[3] % (max_codes + 1);
    std::size_t pos = 5;
    for (std::size_t i = 0; i < codes && pos < size; ++i) s.codes.push_back(data[pos++]);
    const std::string body(reinterpret_cast<const char*>(data + pos), size - pos);
    for (std::size_t r = 0; r < repeat && d.input.size() + body.size() <= max_input; ++r) d.input += body;
    // A fault, rarely, somewhere along the input; its place from the high bits of byte 1.
    const long place = static_cast<long>(d.input.size()) * (data[1] >> 4) / 15;
    if (flags & 0x20) d.faults.write_refused = place;
    if (flags & 0x40) d.faults.read_fails_at = place;
    if (flags & 0x80) d.faults.output_buffer = (data[2] & 0xC0) == 0 ? 3 : vok::STREAM_BUFFER_SIZE;
    return true;
}

// Each side counts its bytes in the order they stand, so no count can fall below 0.
void check_not_negative() {
    for (const vok::LineTally* t : {&vok::filter_state.in_tally, &vok::filter_state.out_tally}) {
        check(t->bytes >= 0 && t->crlf >= 0 && t->cr >= 0 && t->lf >= 0, "negative line-end count");
    }
    const vok::FilterState& f = vok::filter_state;
    check(f.cut_count >= 0 && f.cr_converted >= 0 && f.lf_converted >= 0 && f.cr_removed >= 0, "negative counter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Draw d;
    if (!take_draw(data, size, d)) return 0;
    const Outcome want = reference_filter(d.setup, d.input, d.faults);
    const Outcome got = run_loop(d.setup, d.input, d.faults);
    check(differences(got, want).empty(), "the loop differs from the reference",
          describe(d.setup) + " (" + describe(d.faults) + "):\n" + differences(got, want));
    check_not_negative();
    return 0;
}
