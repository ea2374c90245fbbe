// The table of a filtering loop's instances for every kanji mode and option
// set, and the entry a run takes. The span engine and the byte loop that the
// tests hold it against are both laid out by it, so their tables agree.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "filter/byte_step.hpp"
#include "filter/kanji.hpp"
#include "shared/records.hpp"

namespace vok {

// The entry of the loop for a kanji mode and the flags of its option set.
constexpr std::size_t loop_index(KanjiMode mode, StepFlags flags) {
    return static_cast<std::size_t>(mode) * STEP_FLAG_SETS + flags;
}

// The mode whose loop a kanji mode takes. The loops tell only no mode, UTF-8
// and the two-byte modes apart: JIS, Shift JIS and EUC differ in the run's
// byte roles and pair parts alone, tables set as it starts, so they take one
// loop, JIS's.
constexpr KanjiMode loop_mode(KanjiMode mode) {
    return mode == KanjiMode::none || mode == KanjiMode::utf8 ? mode : KanjiMode::jis;
}

// Loops is a type with a function template loop<KanjiMode, StepFlags>; the
// table holds, for each mode and option set, the instance of its loop mode
// and compiled flags, so that the sets that differ in @ alone, and those with
// both d and l, share one.
template <typename Loops, std::size_t... I>
constexpr auto compile_loops(std::index_sequence<I...>) {
    return std::array{&Loops::template loop<loop_mode(static_cast<KanjiMode>(I / STEP_FLAG_SETS)),
                                            compiled_flags(I % STEP_FLAG_SETS)>...};
}

template <typename Loops>
constexpr auto compiled_loops = compile_loops<Loops>(std::make_index_sequence<KANJI_MODES * STEP_FLAG_SETS>{});

// The loop of Loops for the kanji mode and options in force.
template <typename Loops>
auto loop_in_force() {
    return compiled_loops<Loops>[loop_index(run_options.kanji_mode, step_flags_in_force())];
}

}  // namespace vok
