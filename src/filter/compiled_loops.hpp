// The table of a filtering loop compiled for every kanji mode and option set,
// and the entry a run takes. The span engine and the byte loop that the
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

// Loops is a type with a function template loop<KanjiMode, StepFlags>; the
// table holds its instance for each entry. With d, l has no effect, so the
// flag sets with both take the loop of d alone.
template <typename Loops, std::size_t... I>
constexpr auto compile_loops(std::index_sequence<I...>) {
    return std::array{&Loops::template loop<static_cast<KanjiMode>(I / STEP_FLAG_SETS),
                                            flags_in_use(I % STEP_FLAG_SETS)>...};
}

template <typename Loops>
constexpr auto compiled_loops = compile_loops<Loops>(std::make_index_sequence<KANJI_MODES * STEP_FLAG_SETS>{});

// The loop of Loops for the kanji mode and options in force.
template <typename Loops>
auto loop_in_force() {
    return compiled_loops<Loops>[loop_index(run_options.kanji_mode, step_flags_in_force())];
}

}  // namespace vok
