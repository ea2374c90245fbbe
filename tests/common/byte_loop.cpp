#include "byte_loop.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "filter/byte_step.hpp"
#include "filter/kanji.hpp"
#include "filter/loop_step.hpp"
#include "shared/fatal.hpp"
#include "shared/records.hpp"

namespace vok_test {

namespace {

template <vok::KanjiMode MODE, vok::StepFlags FLAGS>
void byte_loop(vok::InputBuffer& input, vok::OutputBuffer& output) {
    vok::LoopCounters k = vok::load_counters();
    for (;;) {
        if (input.pos == input.end) {
            if (!vok::refill(input)) break;
            if (!vok::resume_sequence<FLAGS>(input, output, k)) continue;
        }
        vok::take_step<MODE, FLAGS>(input, output, k);
    }
    vok::end_input<FLAGS>(output, k);
    vok::store_counters(k);
}

using LoopFunction = void (*)(vok::InputBuffer& input, vok::OutputBuffer& output);

template <std::size_t... I>
constexpr std::array<LoopFunction, sizeof...(I)> compile_loops(std::index_sequence<I...>) {
    return {{&byte_loop<static_cast<vok::KanjiMode>(I / vok::STEP_FLAG_SETS),
                        vok::flags_in_use(I % vok::STEP_FLAG_SETS)>...}};
}

constexpr auto byte_loops = compile_loops(std::make_index_sequence<vok::KANJI_MODES * vok::STEP_FLAG_SETS>{});

}  // namespace

void run_byte_loop(vok::InputBuffer& input, vok::OutputBuffer& output) {
    const vok::RunOptions& o = vok::run_options;
    vok::assign_byte_roles(*o.active_table, o.kanji_mode, o.cut_escapes);
    const auto mode = static_cast<std::size_t>(o.kanji_mode);
    byte_loops[mode * vok::STEP_FLAG_SETS + vok::step_flags_in_force()](input, output);
    if (input.failed) vok::fail("read error happened");
}

}  // namespace vok_test
