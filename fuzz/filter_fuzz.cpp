// Fuzzes the filtering loop: options, input bytes, stream faults and buffer
// sizes from the fuzz data go through the span engine, with the vector
// kernels and with their scalar twins, on fake streams, and everything each
// run leaves (output, every counter, the per-action lines, the status) is
// checked against the reference filter the unit tests use and against the
// byte loop the engine replaced.
//
// Data layout: [flags] [table, fault place] [repeat] [code count] [kanji mode, e, d]
//              [input buffer] [output buffer] [codes...] [input...]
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
constexpr std::size_t header = 7;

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

// 1..64 bytes, so that short inputs cross a buffer's end many times, or the program's 16 KiB.
std::size_t buffer_size(std::uint8_t choice) {
    return choice >= 1 && choice <= 64 ? choice : vok::BUFFER_BYTES;
}

bool take_draw(const std::uint8_t* data, std::size_t size, Draw& d) {
    if (size < header) return false;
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
    d.faults.input_buffer = buffer_size(data[5]);
    d.faults.output_buffer = buffer_size(data[6]);
    std::size_t pos = header;
    for (std::size_t i = 0; i < codes && pos < size; ++i) s.codes.push_back(data[pos++]);
    const std::string body(reinterpret_cast<const char*>(data + pos), size - pos);
    for (std::size_t r = 0; r < repeat && d.input.size() + body.size() <= max_input; ++r) d.input += body;
    // A fault, rarely, somewhere along the input; its place from the high bits of byte 1.
    const long place = static_cast<long>(d.input.size()) * (data[1] >> 4) / 15;
    if (flags & 0x20) d.faults.write_refused = place;
    if (flags & 0x40) d.faults.read_fails_at = place;
    return true;
}

// Each side counts its bytes in the order they stand, so no count can fall below 0.
void check_not_negative(const Outcome& o) {
    for (const vok::LineTally* t : {&o.state.in_tally, &o.state.out_tally}) {
        check(t->bytes >= 0 && t->crlf >= 0 && t->cr >= 0 && t->lf >= 0, "negative line-end count");
    }
    check(o.state.cut_count >= 0 && o.state.cr_converted >= 0 && o.state.lf_converted >= 0 &&
              o.state.cr_removed >= 0,
          "negative counter");
}

void check_same(const Draw& d, const Outcome& got, const Outcome& want, const std::string& what) {
    const std::string diff = differences(got, want);
    check(diff.empty(), what.c_str(), describe(d.setup) + " (" + describe(d.faults) + "):\n" + diff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Draw d;
    if (!take_draw(data, size, d)) return 0;
    const Outcome want = reference_filter(d.setup, d.input, d.faults);
    const Outcome by_bytes = run_loop(d.setup, d.input, d.faults, LoopChoice::byte_loop);
    check_not_negative(by_bytes);
    check_same(d, by_bytes, want, "the byte loop differs from the reference");
    for (LoopChoice engine : {LoopChoice::engine, LoopChoice::engine_scalar}) {
        const Outcome got = run_loop(d.setup, d.input, d.faults, engine);
        const std::string name = std::string("the engine with ") + loop_name(engine) + " kernels";
        check_not_negative(got);
        check_same(d, got, want, name + " differs from the reference");
        check_same(d, got, by_bytes, name + " differs from the byte loop");
    }
    return 0;
}
